#pragma once

// Every process a test starts ends with the test, however the test ends
// (a crash, a time-out kill, a normal exit): the test leads a process group
// of its own, and a small watcher in that group kills the whole group once
// the test has gone. A stand-in left behind would otherwise keep CTest's
// output pipe open and hold the whole run.
namespace ZelkTestProcessGroup {

// Once per process, first thing in main (ZELK_TEST_MAIN does it).
void lead();

} // namespace ZelkTestProcessGroup
