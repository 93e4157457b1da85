#pragma once

#include "FileTrans/Module/Module.h"
