#pragma once

#include <QString>

// What the machine is and whether it reaches the network.

// True when the configured check host ("Network/InternetCheckHost") accepts
// a connection within the configured time-out.
bool isInternetReachable();

// There is no account control to read here: always false, writes nothing.
bool isUacEnabled();

bool is64BitWindows();

// The distribution's name + " " + service pack (none here) + " " + "64位"/"32位".
QString osProductName();
