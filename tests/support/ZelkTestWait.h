#pragma once

// The one bound of a test's waits for an event (a signal, a line, a file, a
// port that answers): long enough that only a hang reaches it, on a loaded
// machine and under the sanitizers alike. A wait returns at its event.
constexpr int ZelkTestHangMs = 60000;
