#pragma once

// Exit codes of the main program's event loop that make the sign-in loop
// sign in again instead of ending the program. Whatever asks for a switch
// (the main menu, the user card, the title band) ends the loop with one;
// start-up reads it.
namespace ZelkExitCodes {

constexpr int SwitchAccountExitCode = 773;
constexpr int SwitchCompanyExitCode = 774;

} // namespace ZelkExitCodes
