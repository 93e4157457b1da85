#pragma once

// Crash scenes on threads other than the main one, for the crash handlers'
// helpers (plain C++, no Qt).

// Mode words every crash helper plays with these scenes.
inline constexpr const char *ZelkTwoFaultsAtOnce = "two-faults";
inline constexpr const char *ZelkSecondFaultDuringFirst = "second-fault-during-first";
inline constexpr const char *ZelkSecondFaultLater = "second-fault-later";
inline constexpr const char *ZelkOverflowOnThread = "overflow-thread";

// Plays the scene named by mode when it is one of the above; else returns.
void zelkPlayThreadScene(const char *mode);

// When the second of two faulting threads faults.
enum class ZelkSecondFault {
    AtOnce,      // at the same instant as the first
    DuringFirst, // once the first is inside its signal handler (the crash
                 // signal blocked on it), while that handler works
    Later        // 5-30 ms after the first, in a process whose memory map
                 // is as long as a large program's (the handler reads and
                 // writes it, and so takes tens of milliseconds)
};

// This thread and a second one write through a null pointer.
[[noreturn]] void zelkFaultOnTwoThreads(ZelkSecondFault second);

// Unbounded recursion on a thread of the program's own (std::thread).
[[noreturn]] void zelkOverflowOnThread();

// How many threads of the process run without an alternate signal stack,
// asked of each thread in turn (SIGUSR2, with a handler of its own); -1
// when one of them does not answer. *threads receives how many answered,
// *skipped how many keep SIGUSR2 blocked and so cannot be asked.
int zelkThreadsWithoutAlternateStack(int *threads, int *skipped);
