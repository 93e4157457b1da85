/*
 * An empty type without includes, where the chain from Link.h ends.
 */
#pragma once

struct Record {};
