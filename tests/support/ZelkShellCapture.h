#pragma once

// What the shell would open, for tests: while $ZELK_SHELL_CAPTURE names a
// file, every request of the shell verbs in this process (whichever module
// makes it) appends one line "<verb>\t<argument>" to it instead of opening
// anything (verbs: open-url, open-file, select; a line break in the
// argument becomes a space). Without the variable the desktop opens.
// ZelkTestEnvironment installs it; a test program of its own calls install().
namespace ZelkShellCapture {

void install();

} // namespace ZelkShellCapture
