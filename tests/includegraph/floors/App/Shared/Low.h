#pragma once

#include "App/MainWindow/High.h"
