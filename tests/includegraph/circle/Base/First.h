#pragma once

#include "Base/Second.h"
