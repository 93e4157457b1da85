#pragma once

#include <cstddef>
#include <string>

// How every log file of ours is written: the program log, the trace log.
// Logs hold addresses and names that are the user's business only.
namespace PlatformLogFile {

// Appends size bytes to the file at path, created with mode 0600. A link
// at the path is refused, never followed; a file of ours that others may
// read (an older version's) is narrowed to its owner. The file is opened
// and closed for each call, so several processes may append to it. Uses
// plain system calls only: loggers call it from inside message handlers.
// False when the bytes could not all be written.
bool append(const std::string &path, const char *data, size_t size);

} // namespace PlatformLogFile
