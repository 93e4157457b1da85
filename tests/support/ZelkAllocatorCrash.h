#pragma once

// A crash inside the allocator of a process with more than one thread: a
// second thread keeps allocating and freeing while the calling thread frees
// one block twice, which the allocator finds while it holds its arena's
// lock, and ends with abort(). Never returns. Only without the sanitizers:
// they take a double free over themselves.
[[noreturn]] void zelkAllocatorCrashWithBusyThread();
