#pragma once

// What a crashing host holds that a program its crash handler starts must
// not keep (plain C++, no Qt).

// Takes a lock on lockPath (flock) and a listening TCP socket on a loopback
// port of the system's choice, neither close-on-exec, as a host that never
// thought of the programs it starts holds them. The port; 0 when either
// could not be had.
unsigned short zelkHoldLockAndPort(const char *lockPath);
