#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QString>
#include <QTcpServer>
#include <QUdpSocket>

// Files and ports of the transfer tests.

// size bytes from a fixed seed, so a run can be repeated.
inline QByteArray zelkRandomBytes(qint64 size, quint32 seed)
{
    QByteArray out(int(size), Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32 *>(out.data()), int(size / 4));
    return out;
}

// Writes data to path (creating its folders); empty on failure.
inline QString zelkWriteFile(const QString &path, const QByteArray &data, const QDateTime &mtime = QDateTime())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(data);
    if (mtime.isValid())
        f.setFileTime(mtime, QFileDevice::FileModificationTime);
    return path;
}

