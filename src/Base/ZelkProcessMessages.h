#pragma once

// The numbers of the messages that cross processes between the product's
// programs, in one place: window messages, sent to a window found by its
// property, and message-bus messages, posted to the main program's centre.
// Other programs of the maker send the same numbers; they never change.

namespace ZelkWindowMessages {

// To the main window ("ZELK_MAIN_FRAME") and to the updater's window
// ("VekUpdate_Main_Frame"): close.
constexpr unsigned Close = 3027;
// To the main window: come to the front (a second start of the program).
constexpr unsigned ShowMainWindow = 3029;
// To the updater's window: answers 1 while it installs, else 0.
constexpr unsigned UpdaterBusyQuery = 3032;
// To the main window: open the options dialog on a page.
constexpr unsigned ShowOptions = 3049;

} // namespace ZelkWindowMessages

namespace ZelkBusMessages {

// Posted by the updater with an empty body: its job or window started, once
// a second while it runs, and its end.
constexpr int UpdaterStarted = 305;
constexpr int UpdaterProgress = 306;
constexpr int UpdaterEnded = 307;

} // namespace ZelkBusMessages
