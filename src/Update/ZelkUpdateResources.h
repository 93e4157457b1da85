#pragma once

// The updater's pictures and animations live in its static library; a
// static library's resources are registered only when asked for. Safe to
// call more than once.
void initUpdateResources();
