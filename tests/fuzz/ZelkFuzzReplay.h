#pragma once

#include "ZelkTestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtTest>

#include <cstddef>
#include <cstdint>

// What a unit test needs to replay a fuzz target's seeds and every input it
// ever found (tests/fuzz/<target>/corpus and regressions).
namespace ZelkFuzzReplay {

// One row per input, columns "path" and "seed" (true for the corpus); the
// folders' notes (*.md) are skipped.
inline void addRows(const QString &target)
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("seed");
    const QDir root(ZelkTestEnvironment::sourceDir() + QStringLiteral("/tests/fuzz/") + target);
    for (const QString &sub : {QStringLiteral("corpus"), QStringLiteral("regressions")}) {
        const QDir dir(root.filePath(sub));
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            if (name.endsWith(QLatin1String(".md")))
                continue;
            QTest::newRow(qPrintable(sub + QLatin1Char('/') + name)) << dir.filePath(name) << (sub == "corpus");
        }
    }
}

inline QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline const uint8_t *bytes(const QByteArray &input)
{
    return reinterpret_cast<const uint8_t *>(input.constData());
}

} // namespace ZelkFuzzReplay
