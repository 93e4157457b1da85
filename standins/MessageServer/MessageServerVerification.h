#pragma once

#include <QByteArray>

// The verification handshake of a new link: the server's challenge and the
// answer a client must give.
namespace MessageServerVerification {

constexpr int ChallengeLength = 16;
constexpr int AnswerLength = 8;

// Random letters and digits. Never begins with "Z": its scrambled byte is
// 0, and a client that sets the answer as a zero-terminated text would send
// it cut short.
QByteArray challenge();

// r[i] = ((c[i] XOR 0x5A) + 7 * i) mod 256 over the first eight bytes of the
// challenge; a shorter challenge gives a shorter answer.
QByteArray answer(const QByteArray &challenge);

} // namespace MessageServerVerification
