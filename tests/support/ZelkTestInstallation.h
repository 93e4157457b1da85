#pragma once

// A main-program installation inside a test's world and a web-services world
// that offers it an update. Header only: the tests that use it link the
// program's logic, which brings the platform layer and config.ini.

#include "Common/system/ZelkConfigIni.h"
#include "Platform/PlatformVersionBlock.h"
#include "ZelkTestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace ZelkTestInstallation {

// The bytes of a program file whose version block carries version.
inline QByteArray programWithVersion(const QString &version)
{
    PlatformVersionBlock::Info info;
    const QStringList parts = version.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        info.product[i] = info.file[i] = quint16(parts.at(i).toUInt());
    info.fileVersion = version;
    return QByteArray(512, 'x') + PlatformVersionBlock::encode(info) + QByteArray(64, 'y');
}

// Makes <world>/Zelk/Core/Bin the application folder and the world's working
// folder config.ini's; the main program there carries version (no program
// when it is empty). Returns the application folder.
inline QString install(ZelkTestEnvironment &env, const QString &version)
{
    const QString bin = env.path(QStringLiteral("Zelk/Core/Bin"));
    QDir().mkpath(bin);
    env.setEnv("ZELK_APP_DIR", QFile::encodeName(bin));
    ZelkConfigIni::setBaseDir(env.workDir());
    if (!version.isEmpty())
        env.writeFile(QStringLiteral("Zelk/Core/Bin/Zelk"), programWithVersion(version));
    return bin;
}

// A web-services world in <world>/web whose update entry 0 is entry, its
// "file" a package of 100 bytes. Returns the folder to start the stand-in
// with (--data).
inline QString offerUpdate(ZelkTestEnvironment &env, const QJsonObject &entry)
{
    env.writeFile(QStringLiteral("web/files/") + entry.value(QStringLiteral("file")).toString(),
                  QByteArray(100, 's'));
    env.writeFile(QStringLiteral("web/world.json"),
                  QJsonDocument(QJsonObject{{QStringLiteral("updates"), QJsonObject{{QStringLiteral("0"), entry}}}})
                      .toJson());
    return env.path(QStringLiteral("web"));
}

} // namespace ZelkTestInstallation
