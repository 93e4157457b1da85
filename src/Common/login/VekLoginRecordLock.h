#pragma once

class QMutex;

// The one lock under which every module of a process copies the current
// login record. The code is compiled into several modules (the programs,
// ZelkCommonFunc, plug-ins); the function has C linkage, lives in a file of
// its own so no caller inlines it, and programs export it (see
// src/Common/CMakeLists.txt), so every module binds to one definition.
extern "C" QMutex *vekLoginRecordLock();
