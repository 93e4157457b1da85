#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include "ZelkTestProcessGroup.h"
#include "ZelkTestWait.h"

// Gives a test its own world: registry, runtime, XDG config/data/cache
// folders and a working folder (also the folder of "config.ini", through
// $ZELK_CONFIG_DIR), all below one temporary folder that goes
// away with the object. Environment variables are restored on destruction.
class ZelkTestEnvironment
{
public:
    ZelkTestEnvironment();
    ~ZelkTestEnvironment();

    QString root() const { return m_dir.path(); }
    QString registryDir() const { return path("registry"); }
    QString runtimeDir() const { return path("runtime"); }
    QString dataDir() const { return path("data"); }
    QString workDir() const { return path("work"); }
    QString path(const QString &relative) const;

    // Writes a file (creating folders) and returns its absolute path.
    QString writeFile(const QString &relative, const QByteArray &data) const;

    // Lays out <root>/Core/Bin and <root>/Channels as in the install tree,
    // linked to the source tree's resources, and points the programs'
    // application folder ($ZELK_APP_DIR) at Core/Bin, which it returns.
    QString useSourceResources();

    // A session without a runtime folder of its own (no $XDG_RUNTIME_DIR, as
    // under "su -" or cron), $HOME at <root>/home and $TMPDIR at <root>/tmp.
    // The programs then use the private folder below the home, which it
    // returns in *privateDir. Returns the name in the temporary folder that
    // older versions used and anybody can make first (not made). With
    // homeLength the home folder's path is that many characters long.
    QString withoutSessionRuntime(QString *privateDir = nullptr, int homeLength = 0);

    // A folder below the root whose path is exactly length characters long
    // (made), named after relative and padded in parts of at most 100.
    QString longFolder(const QString &relative, int length) const;

    // Sets a variable for the lifetime of this object.
    void setEnv(const char *name, const QByteArray &value);

    // Path of the helper program for cross-process tests.
    static QString helperProgram();
    // Folder of the build tree (for stand-ins and plug-ins built with it).
    static QString buildDir();
    static QString sourceDir();

private:
    Q_DISABLE_COPY(ZelkTestEnvironment)
    QTemporaryDir m_dir;
    QString m_oldCwd;
    QHash<QByteArray, QByteArray> m_saved;
    QHash<QByteArray, bool> m_hadValue;
};

// Runs a QtTest class inside a fresh ZelkTestEnvironment. The environment is
// created before the application object, so nothing caches the real folders.
// What the test starts ends with it (ZelkTestProcessGroup).
#define ZELK_TEST_MAIN_IMPL(TestObject, AppType)                               \
    int main(int argc, char *argv[])                                           \
    {                                                                          \
        ZelkTestProcessGroup::lead();                                          \
        ZelkTestEnvironment zelkEnv;                                           \
        AppType app(argc, argv);                                               \
        app.setAttribute(Qt::AA_Use96Dpi, true);                               \
        TestObject tc;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return QTest::qExec(&tc, argc, argv);                                  \
    }

#define ZELK_TEST_MAIN(TestObject) ZELK_TEST_MAIN_IMPL(TestObject, QCoreApplication)
#define ZELK_TEST_GUI_MAIN(TestObject) ZELK_TEST_MAIN_IMPL(TestObject, QApplication)
