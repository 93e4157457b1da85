#pragma once

// Descriptors 0-2 are the process's standard streams, also when the
// program that started us closed them: whatever anybody writes to a
// standard stream (a crash notice, a warning) must never land in a file of
// ours that took one of those numbers.
namespace PlatformDescriptor {

// fd itself when it is 3 or above, or negative (a failed open: errno is
// kept); else fd moved to the lowest free number from 3 on, close-on-exec,
// the low number closed again. Locks held through fd stay with the file.
// When no number from 3 on is free, fd stays where it is: the file is
// better kept there than lost.
int aboveStandardStreams(int fd);

} // namespace PlatformDescriptor
