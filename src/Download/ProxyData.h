#pragma once

#include "Tunnel/ProxyData.h"

namespace tvd {

using tunnel::ProxyData;
using tunnel::WorkbenchOptions;

} // namespace tvd
