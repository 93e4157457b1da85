/*
 * Builds identifier texts from the clock, a shared counter that starts at 1 and a random number,
 * so calls within the same millisecond still differ.
 */
#include "CommonFunc/TvGenerateUniqueId.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QRandomGenerator>

namespace {
QAtomicInteger<quint32> s_counter(1);
}

TvGenerateUniqueId::TvGenerateUniqueId() = default;

TvGenerateUniqueId &TvGenerateUniqueId::operator=(const TvGenerateUniqueId &) = default;

QString TvGenerateUniqueId::Id()
{
    const quint32 count = s_counter.fetchAndAddRelaxed(1);
    // The range of the C library's rand(): 0..2^31-1.
    const quint32 random = QRandomGenerator::global()->generate() & 0x7fffffffu;
    // Width 5 is a minimum: 7 becomes "00007", while 123456 keeps its six digits.
    return QStringLiteral("%1_%2_%3")
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(count, 5, 10, QLatin1Char('0'))
        .arg(random, 5, 10, QLatin1Char('0'));
}

QString TvGenerateUniqueId::UploadFileId(const QString &)
{
    return QStringLiteral("UPLOAD_%1").arg(Id());
}
