#pragma once

#include "Base/First.h"
