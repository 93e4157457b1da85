#pragma once

#include <QString>

// The updater's pictures and animations live in its static library; a
// static library's resources are registered only when asked for. Safe to
// call more than once.
void initUpdateResources();
// The resource path of one of the updater's pictures or animations by its
// file name ("checking.gif").
QString updateResource(const char *name);
