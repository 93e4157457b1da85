#pragma once

// Appends one line per call of the stand-in's interface objects (and of
// release) to the file named by ZELK_LOGIN_CALL_LOG, so a test can see in
// which order a program called the login library. Nothing is written when
// the variable is unset.
namespace VekLoginStandinCallLog {

void record(const char *call);

// ZELK_LOGIN_DELAY_MS: how long login() and its kin take before they
// return, as a user typing a password would; 0 when unset.
int loginDelayMs();

} // namespace VekLoginStandinCallLog
