/*
 * Makes the random challenge for a client and computes the answer that belongs to it.
 */
#include "MessageServerVerification.h"

#include <QRandomGenerator>

namespace MessageServerVerification {

QByteArray challenge()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Without the terminating zero: 62 characters, and bounded gives 0 to 61.
    const int size = int(sizeof(alphabet)) - 1;
    QByteArray out;
    while (out.size() < ChallengeLength) {
        const char c = alphabet[QRandomGenerator::system()->bounded(size)];
        // Only the first place needs this: later ones add at least 7, and the sum reaches at most
        // 111 + 49 = 160, so it cannot wrap to 0.
        if (out.isEmpty() && c == 'Z')
            continue;
        out.append(c);
    }
    return out;
}

QByteArray answer(const QByteArray &challenge)
{
    QByteArray out;
    // For example "B" (0x42) in second place: 0x42 XOR 0x5A is 24, plus 7 gives 31.
    for (int i = 0; i < AnswerLength && i < challenge.size(); ++i)
        out.append(char(((quint8(challenge[i]) ^ 0x5A) + 7 * i) & 0xFF));
    return out;
}

} // namespace MessageServerVerification
