#pragma once

#include <cstddef>
#include <string>

// How every log file of ours is written: the program log, the updater's log,
// the trace log. Logs hold addresses and names that are the user's business
// only, and their names are easy to guess.
namespace PlatformLogFile {

// Appends size bytes to the file at path, created with mode 0600. Only a
// regular file of this user with no other name is written: a link at the
// path is refused, never followed; a FIFO or a device is refused without
// waiting for a reader; a file another user made (or linked) there is left
// alone. A file of ours that others may read (an older version's) is
// narrowed to its owner. The file is opened and closed for each call, so
// several processes may append to it. Uses plain system calls only: loggers
// call it from inside message handlers. False when the bytes could not all
// be written.
bool append(const std::string &path, const char *data, size_t size);

// True when folder is a folder (not a link) of this user that nobody else
// can write into: no other user can plant a file or a link at a log's name.
bool isPrivateFolder(const std::string &folder);

// The user's own log folder, $XDG_DATA_HOME/Zelk/log (else
// ~/.local/share/Zelk/log), made with mode 0700 when missing. Empty when it
// is not a private folder of this user.
std::string userLogFolder();

// The folder a program's log goes to: installFolder (the "log" folder
// beside the program) when it is private and writable, else the user's own
// (userLogFolder). With create, a missing installFolder is made first
// (mode 0700); without, a missing one means no log at all (empty answer).
// When the user's folder stands in, *why (when given) says so in one
// sentence for the log.
std::string chooseFolder(const std::string &installFolder, bool create, std::string *why = nullptr);

} // namespace PlatformLogFile
