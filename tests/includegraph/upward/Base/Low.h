#pragma once

#include "CommonFunc/High.h"
