/*
 * An empty type without includes, which App/Shared/Low.h pulls in.
 */
#pragma once

struct High {};
