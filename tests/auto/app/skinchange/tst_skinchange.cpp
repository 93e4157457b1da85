/*
 * Checks that a skin change reaches both the title band's own drawing and the window that holds
 * it. The band is built as a child of a counting widget, a second installed skin is made current,
 * and the test compares the count, the background path and the band's pixels before and after.
 */
#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkins.h"
#include "App/Settings/Skins/VekSkinBackground.h"
#include "App/MainWindow/VekSysTitleWidget.h"
#include "ZelkTestEnvironment.h"

#include <QImage>
#include <QWidget>
#include <QtTest>

// Stands for the main window: the band connects a skin change to its
// parent's slotCurSkinChanged.
class SkinFollower : public QWidget
{
    Q_OBJECT

public:
    int changes = 0;

public slots:
    void slotCurSkinChanged() { ++changes; }
};

class TestSkinChange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bandAndWindowFollowTheCurrentSkin();

private:
    ZelkTestEnvironment m_env;
};

void TestSkinChange::initTestCase()
{
    // The registry is built once per process, from this world.
    m_env.useSourceResources();
}

void TestSkinChange::bandAndWindowFollowTheCurrentSkin()
{
    VekSkins *skins = VekSkins::instance();
    const QString first = skins->currentSkin()->strSkinFile;
    QVERIFY(QFileInfo::exists(first));
    QCOMPARE(currentSkinBackground(QStringLiteral("皮肤背景.png")), first);

    SkinFollower window;
    window.resize(800, 600);
    VekSysTitleWidget band(QStringLiteral("5.0"), &window);
    // Must be grabbed before the change, as the later grab is compared with it.
    const QImage before = band.grab().toImage();

    VekSkinInfo *other = nullptr;
    // Keeps the last match in the list. A record whose picture is not on disk is passed over,
    // since currentSkinBackground() is expected to return that picture's path.
    for (VekSkinInfo *info : skins->skinList()) {
        if (info != skins->currentSkin() && QFileInfo::exists(info->strSkinFile))
            other = info;
    }
    QVERIFY(other);
    skins->setCurrentSkin(other);

    QCOMPARE(window.changes, 1);
    QCOMPARE(currentSkinBackground(QStringLiteral("皮肤背景.png")), other->strSkinFile);
    QVERIFY(band.grab().toImage() != before);

    // The same skin again announces nothing.
    skins->setCurrentSkin(other);
    QCOMPARE(window.changes, 1);
}

ZELK_TEST_GUI_MAIN(TestSkinChange)
#include "tst_skinchange.moc"
