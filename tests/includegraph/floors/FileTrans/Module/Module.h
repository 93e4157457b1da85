/*
 * An empty type on top of Records/Record.h; Connection/Link.h includes it.
 */
#pragma once

#include "FileTrans/Records/Record.h"

struct Module {};
