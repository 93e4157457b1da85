#pragma once

#include <QByteArray>
#include <QString>

// A small world for the stand-in's tests, and the accounts it knows.
namespace WebTestWorld {

// The login stand-in's demo account (always known to the services).
inline const QByteArray DemoToken = "demo-token-zhangwei";
// A second account, from an account file.
inline const QByteArray OtherToken = "test-token-lisi-0001";
inline const QByteArray OtherSignOn = "lisi-signon-secret";
inline const QByteArray AppId = "TESTAPPID";
inline const QByteArray AppKey = "test-app-key-secret";
inline const QByteArray FormState = "STATE+/=ABC";
// A signing pair other than the defaults: the services must read the setting.
inline const QByteArray KeyHex = "00112233445566778899aabbccddeeff";
inline const QByteArray IvHex = "0f0e0d0c0b0a09080706050403020100";

// Writes world.json and its files into dir; returns the account file.
QString write(const QString &dir);
// Sets the signing pair in the test's registry.
void setSigningKey();
// A file of size bytes whose every MiB differs (quick to make).
bool writePatternFile(const QString &path, qint64 size);
// The contents of a file that others append to, once it stopped growing
// for a moment (bounded wait).
QByteArray settledFile(const QString &path);
// The bytes of a file as the "mutate" fault serves them, hashed.
QByteArray md5Hex(const QString &path, bool mutated);

} // namespace WebTestWorld
