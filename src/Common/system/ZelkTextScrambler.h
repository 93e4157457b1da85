#pragma once

#include <QString>

// The stored form of proxy passwords: 100 characters that other programs read
// and write too (see PlatformProxyScrambler). Texts travel in the local 8-bit code
// page (GBK), so at most 45 bytes of it fit.

// The key for proxy passwords: the "ProxyScrambleKey" setting, by default
// ZelkCommonConstants::DefaultProxyScrambleKey.
QString proxyScrambleKey();

// The stored form of text. A text too long for the form or with characters
// the local code page cannot hold, or an empty or too long key, gives an
// empty result and *ok = false; nothing is cut short or replaced.
QString scrambleText(const QString &text, const QString &key, bool *ok = nullptr);

// The text back; empty for anything that scrambleText did not make with
// this key (wrong length, marks, key copy, characters it never writes).
QString unscrambleText(const QString &stored, const QString &key);
