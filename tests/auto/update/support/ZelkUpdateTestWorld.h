#pragma once

#include "ZelkTestWebServices.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

class ZelkTestEnvironment;

// An installation of release 5.2.0.0 for the updater window's tests, and the
// web services offering 5.2.0.1 as update entry 0 with its signed package
// under /files/update/. Programs come from the environment the test's
// CMakeLists sets: ZELK_FAKE_MAIN, ZELK_LOADER, ZELK_MAKE_SETUP,
// ZELK_TVD_LIBRARY and ZELK_UPDATE_SIGNING_KEY.
//
// prefix/Core/Bin/Zelk       the fake main program carrying 5.2.0.0
// prefix/Core/Bin/config.ini the update service's address
// prefix/Core/Common         the updater's folder (packages land here)
// prefix/Core/ZelkLoader     the loader stand-in
// The package holds Core/Bin/Zelk carrying 5.2.0.1, a data file and a
// readme.
class ZelkUpdateTestWorld
{
public:
    explicit ZelkUpdateTestWorld(ZelkTestEnvironment &env);

    // Lays out the installation below prefix (what cmake --install put there
    // stays, but for the main program, which becomes the fake one), makes
    // the package with the installer fault (empty: none) and starts the web
    // services with webArgs added.
    bool setUp(const QString &prefix, const QString &installerFault = QString(), int payloadBytes = 1536 * 1024,
               const QStringList &webArgs = QStringList());
    // Remakes the package with another fault; the service picks it up.
    bool makePackage(const QString &installerFault);
    // Rewrites update entry 0 with these members over the defaults (an
    // empty object restores them); the service reads the change at its
    // next request.
    bool setUpdateEntry(const QJsonObject &overrides);

    // A copy of the fake main program that reports version.
    static bool writeFakeMain(const QString &path, const QString &version);

    ZelkTestWebServices &web() { return m_web; }
    QString prefix() const { return m_prefix; }
    QString common() const { return m_prefix + QStringLiteral("/Core/Common"); }
    QString bin() const { return m_prefix + QStringLiteral("/Core/Bin"); }
    QString package() const { return common() + QStringLiteral("/5.2.0.1.exe"); }
    QString servedPackage() const;
    QString webLog() const;
    QString installerLog() const;
    QString loaderLog() const;
    QString recordLog() const;

    // Requests of the web log for path (method, target, Range header).
    struct Request
    {
        QString method;
        QString target;
        QString range;
        QString userAgent;
        QString outcome; // complete, aborted, truncated, ...
        qint64 bytes = 0; // body bytes the server sent
    };
    QList<Request> requests(const QString &targetPrefix) const;
    static QString readText(const QString &path);
    // 3027 to the updater window ("VekUpdate_Main_Frame"), as the main
    // program sends it: its answer, -1 without exactly one such window or
    // without an answer within 5 s.
    static qint64 closeUpdaterWindow();
    // A period or percentage of the updater's config.ini
    // ("Update/SilentStallMs", "Update/PausePercent", ...) in the test's
    // config folder, which updaters started by the test read too; a value
    // <= 0 removes it.
    static bool setPeriod(const QString &key, int ms);

private:
    ZelkTestEnvironment &m_env;
    ZelkTestWebServices m_web;
    QString m_prefix;
    QString m_data;
    int m_payloadBytes = 0;
};
