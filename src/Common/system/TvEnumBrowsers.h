#pragma once

#include <QMap>
#include <QString>

// The web browsers installed as the registry store names them. The map
// (browser name -> program path) is built once per process and kept; while
// it is empty every look-up builds it again.
class TvEnumBrowsers
{
public:
    // Reads the store afresh and replaces the cache:
    //  - every sub-key N of HKLM\SOFTWARE\Clients\StartMenuInternet whose
    //    "shell\open\command" default value is one quoted program path
    //    (a command with arguments after the quote is not taken) naming an
    //    existing file, under the name in N's default value (or N);
    //  - "QQBrowser.exe" from the "path" value of its App Paths key;
    //  - "SogouExplorer.exe" from its HKCU Classes\Applications command
    //    ("<path>" "%1").
    // Windows paths are mapped to native ones (PlatformNames::nativePath).
    static QMap<QString, QString> GetAllBrowsers();
    // The cached map's path for a name; empty when it is not there.
    static QString findBrowserPath(const QString &name);
    // The path of the first installed browser of the preference order (the
    // first eight of ZelkBrowserList); empty when none is.
    static QString preferredBrowserPath();
    static QString preferredBrowserPath(const QMap<QString, QString> &browsers);

private:
    TvEnumBrowsers() = delete;
    static QMap<QString, QString> cached();
};
