#pragma once

// Crash scenes with the C library's loader busy on another thread, for the
// crash handlers' helpers (plain C++, no Qt). The library named by
// $ZELK_TEST_LOADER_LIBRARY (zelk_test_loader_lock) is the one loaded.

// Starts a thread that loads the library while its constructor blocks for
// good: that thread holds the loader's lock for the rest of the process.
// Returns once the constructor runs (exits with 5 after 10 s).
void zelkHoldLoaderInConstructor();

// Starts a thread that loads and unloads the library over and over, and
// returns after its first load (exits with 5 after 10 s). With every thread
// on one arena (GLIBC_TUNABLES=glibc.malloc.arena_max=1) a crash inside the
// allocator leaves that thread waiting, inside the loader, for the lock the
// crashing thread holds.
void zelkKeepLoading();

// SIGPIPE ignored, as network code sets it: what a process may carry into
// a crash besides the handler's blocked signal.
void zelkIgnoreSigpipe();
