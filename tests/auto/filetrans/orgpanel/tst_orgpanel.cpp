/*
 * Builds the organisation panel and its tiles over hand-made records and drives them with
 * synthetic drops, clicks and strip presses. Most panel tests go through makePanel, which writes
 * the recent contacts to disk and publishes the organisation before it builds the panel. The
 * others let ZelkFileTransfer create the panel and check that it is shown, hidden and refreshed
 * rather than made anew. The organisation sits in the process-wide ZelkFileTransferOptionIntf, so
 * init and cleanup run round every test and take things down in a fixed order.
 */
#include "ZelkTestEnvironment.h"

#include "../support/ZelkWindowTestFixture.h"

#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_OrganizationNode.h"
#include "FileTrans/Windows/ZelkChooseFileForm.h"
#include "FileTrans/Windows/OrgPanel/ZelkDragLable.h"
#include "FileTrans/Windows/OrgPanel/ZelkDragLableMove.h"
#include "FileTrans/Module/ZelkFileTransfer.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Windows/OrgPanel/ZelkOrgForm.h"
#include "FileTrans/Records/ZelkOrganizationLoad.h"
#include "FileTrans/Records/ZelkRecentPersons.h"
#include "FileTrans/Windows/OrgPanel/ZelkScrollArea.h"

#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

// Delivers a drop of the mime data onto the widget, as a drag ends there.
bool drop(QWidget *target, QMimeData *data)
{
    // Both events are sent directly, so the drop arrives even where the entry was refused, which a
    // real drag would not do. The result tells about the entry only.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return enter.isAccepted();
}

} // namespace

// The organisation panel and its tiles over records built here.
class tst_OrgPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tileOrder_data();
    void tileOrder();
    void tileDropsAndClicks_data();
    void tileDropsAndClicks();
    void stripsAndAutoScroll();
    void dropOnATileSendsAndHides();
    void moduleShowsOnceAndRefreshes();
    void sendWindowClosesThePanel_data();
    void sendWindowClosesThePanel();

private:
    QStringList tileTexts() const;
    void makePanel(const QList<ZelkTestPerson> &people, const QString &recents, ZelkFileTransfer *module = nullptr);

    std::unique_ptr<ZelkTestEnvironment> m_env;
    std::unique_ptr<ZelkOrgForm> m_panel;
    // Keeps the records alive while the panel and its tiles point at them.
    QSharedPointer<ZelkOrganizationLoad> m_load;
};

void tst_OrgPanel::initTestCase()
{
    QVERIFY2(zelkSignInAsMe(), "login stand-in not found beside the test");
    ZelkUiRuleAnswers::install();
}

void tst_OrgPanel::init()
{
    m_env.reset(new ZelkTestEnvironment);
    m_env->useSourceResources();
    // An empty rule set, written anew for each test because its file lives in that test's
    // environment.
    m_env->setEnv("ZELK_UI_ANSWERS", QFile::encodeName(m_env->writeFile("rules.json", "{}")));
}

void tst_OrgPanel::cleanup()
{
    // The panel goes first, since it points into the records. Then the shared instance and m_load
    // give up their references, and the environment with its files goes last.
    m_panel.reset();
    ZelkFileTransferOptionIntf::instance()->setOrganization(QSharedPointer<ZelkOrganizationLoad>());
    m_load.reset();
    m_env.reset();
}

void tst_OrgPanel::makePanel(const QList<ZelkTestPerson> &people, const QString &recents, ZelkFileTransfer *module)
{
    // Written even when recents is empty, so that no earlier value is left. The sync is needed
    // because file is still open when the panel is built, and unsaved values would not be on disk
    // yet.
    QSettings file(ZelkRecentPersons::defaultPath(), QSettings::IniFormat);
    file.setValue("persons", recents);
    file.sync();
    m_load = zelkOrganisation(people);
    ZelkFileTransferOptionIntf::instance()->setOrganization(m_load);
    m_panel.reset(new ZelkOrgForm(nullptr, nullptr, nullptr, module));
}

// Headers in brackets, colleagues by name.
QStringList tst_OrgPanel::tileTexts() const
{
    // A tile without a colleague is a header; the brackets keep it apart from a person of the same
    // name.
    QStringList out;
    for (QWidget *widget : m_panel->tiles()) {
        auto *tile = qobject_cast<ZelkDragLable *>(widget);
        const QString name = tile->nameLabel()->text();
        out << (tile->colleague() ? name : "[" + name + "]");
    }
    return out;
}

void tst_OrgPanel::tileOrder_data()
{
    QTest::addColumn<QString>("recents");
    QTest::addColumn<QStringList>("tiles");
    // Everyone by status: Anna and Bert (0), Dora (1), Carl (2). The records are handed over in
    // another order, so this order has to come from the panel.
    const QStringList all{"[所有人员]", "Anna", "Bert", "Dora", "Carl"};
    QTest::newRow("no recents: no header") << "" << all;
    QTest::newRow("only spaces") << "   " << all;
    // The header depends on there being entries, not on their matching anyone: X and Y are
    // unknown, yet the header shows with nobody below it.
    QTest::newRow("recents not in the organisation")
        << "X[100];Y[200];" << QStringList{"[最近联系人]"} + all;
    // Status goes before time. Anna (200) and Bert (150) are both 0, so the later one leads; Dora
    // follows with status 1 although her 300 is higher, and Carl comes last with 2. ME has the
    // highest number and is still left out.
    QTest::newRow("latest first inside a status, online before offline")
        << "C[100];A[200];D[300];ME[400];B[150];"
        << QStringList{"[最近联系人]", "Anna", "Bert", "Dora", "Carl"} + all;
    // Two entries with the same number leave one: Dora replaces Anna, though Anna would otherwise
    // stand first by status.
    QTest::newRow("equal keys: the later entry wins")
        << "A[100];D[100];" << QStringList{"[最近联系人]", "Dora"} + all;
}

void tst_OrgPanel::tileOrder()
{
    QFETCH(QString, recents);
    QFETCH(QStringList, tiles);
    // Anna and Bert online here, Dora elsewhere, Carl offline; ME never shows.
    makePanel({{"C", "Carl", 2}, {"ME", "Mona", 0}, {"A", "Anna", 0}, {"D", "Dora", 1}, {"B", "Bert", 0}},
              recents);
    // The user's own record is among the five persons, even though it gets no tile.
    QCOMPARE(m_panel->persons().size(), 5);
    QCOMPARE(m_panel->persons().first()->organizationName, QStringLiteral("研发部"));
    QCOMPARE(tileTexts(), tiles);
    // Drawing again from scratch gives the same tiles.
    m_panel->DrawPesrons();
    QCOMPARE(tileTexts(), tiles);
}

void tst_OrgPanel::tileDropsAndClicks_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("header");
    // Whether a drop or a click on the tile is passed on. Only the offline colleague and the
    // header are inactive; an unknown status counts as reachable.
    QTest::addColumn<bool>("active");
    QTest::newRow("same network") << 0 << false << true;
    QTest::newRow("elsewhere") << 1 << false << true;
    QTest::newRow("offline") << 2 << false << false;
    QTest::newRow("unknown status") << 3 << false << true;
    QTest::newRow("header") << 0 << true << false;
}

void tst_OrgPanel::tileDropsAndClicks()
{
    QFETCH(int, status);
    QFETCH(bool, header);
    QFETCH(bool, active);
    ST_EmployeeInfo colleague;
    colleague.status = status;
    // A header is a tile without a colleague, so the status in that row never reaches it. The
    // given width of 300 makes a tile 287 wide, and the department takes 187 of it, 100 less than
    // the tile.
    ZelkDragLable tile("Anna", "研发部", 300, header ? nullptr : &colleague);
    QCOMPARE(tile.size(), QSize(287, 30));
    QCOMPARE(tile.departmentLabel()->width(), 187);
    // An unknown status has no picture. The overload by value is used because it gives a null
    // pixmap instead of a null pointer.
    QCOMPARE(tile.pictureLabel()->pixmap(Qt::ReturnByValue).isNull(), status == 3);
    QCOMPARE(tile.nameLabel()->isEnabled(), header || status != 2);
    QSignalSpy spy(&tile, &ZelkDragLable::sigDropEvent);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
    // Inactive tiles accept the entry as well, so acceptance says nothing about whether the drop
    // will be passed on.
    QVERIFY(drop(&tile, &files));
    QCOMPARE(spy.count(), active ? 1 : 0);
    // Taking the signal out empties the spy, which the later counts from zero rely on.
    if (active)
        QCOMPARE(spy.takeFirst().at(1).value<QList<QUrl>>(), files.urls());
    // Whatever look the tile takes on during the drag must be gone after the drop.
    QCOMPARE(tile.styleSheet(), ZelkDragLable::normalStyle());

    // Text is taken on entry but never dropped.
    QMimeData text;
    text.setText("hello");
    QVERIFY(drop(&tile, &text));
    QCOMPARE(spy.count(), 0);

    // A click sends the same signal as a drop but with an empty list of URLs, which is how a
    // receiver can tell the two apart.
    QTest::mousePress(&tile, Qt::LeftButton);
    QCOMPARE(spy.count(), active ? 1 : 0);
    if (active)
        QVERIFY(spy.first().at(1).value<QList<QUrl>>().isEmpty());
}

void tst_OrgPanel::stripsAndAutoScroll()
{
    QList<ZelkTestPerson> people;
    static const char *ids[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"};
    // Fifteen tiles are more than the panel can show, so there is something to scroll.
    for (const char *id : ids)
        people << ZelkTestPerson{id, id, 0};
    makePanel(people, QString());
    m_panel->show();
    QScrollBar *bar = m_panel->scrollArea()->verticalScrollBar();
    // The range of the bar is known only after the shown panel has been laid out.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, ZelkTestHangMs);

    QSignalSpy enter(m_panel->downStrip(), &ZelkDragLableMove::sigDropEnter);
    QTest::mousePress(m_panel->downStrip(), Qt::LeftButton);
    QVERIFY(m_panel->isScrolling());
    // A press on the other strip while scrolling starts nothing new.
    QTest::mousePress(m_panel->upStrip(), Qt::LeftButton);
    // The button is still down here, so the scroll has to end by itself at the bottom.
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), ZelkTestHangMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isScrolling(), ZelkTestHangMs);
    QTest::mouseRelease(m_panel->downStrip(), Qt::LeftButton);
    // One report for the press (true) and one for the release (false), the latter although the
    // scroll had already ended.
    QCOMPARE(enter.count(), 2);
    QCOMPARE(enter.at(0).at(0).toBool(), true);
    QCOMPARE(enter.at(1).at(0).toBool(), false);
    QTest::mouseRelease(m_panel->upStrip(), Qt::LeftButton);
    QVERIFY(!m_panel->isScrolling()); // a stop with no timer starts nothing

    // Up, stopped in the middle by the release.
    QTest::mousePress(m_panel->upStrip(), Qt::LeftButton);
    // Waits for some way upwards, so that the release comes in mid-scroll.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() < bar->maximum() - 3, ZelkTestHangMs);
    QTest::mouseRelease(m_panel->upStrip(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isScrolling(), ZelkTestHangMs);
    // Read after the scroll has ended, so that the value must stay the same through the wait that
    // follows.
    const int stopped = bar->value();
    QTest::qWait(50);
    QCOMPARE(bar->value(), stopped);
    // At 0 the list would have stopped by itself, and the release would have proved nothing.
    QVERIFY(stopped > 0);
    // Held on, the list stops at the top by itself.
    QTest::mousePress(m_panel->upStrip(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 0, ZelkTestHangMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isScrolling(), ZelkTestHangMs);
    QTest::mouseRelease(m_panel->upStrip(), Qt::LeftButton);

    // A drop on a strip or the list goes nowhere and stops the scroll.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
    QSignalSpy stripDrop(m_panel->upStrip(), &ZelkDragLableMove::sigDropEvent);
    drop(m_panel->upStrip(), &files);
    QCOMPARE(stripDrop.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isScrolling(), ZelkTestHangMs);
    QVERIFY(m_panel->isVisible());
}

void tst_OrgPanel::dropOnATileSendsAndHides()
{
    ZelkFileTransfer module;
    // Without recents the tiles are the header (0), Anna (1) and Carl (2), which the indexes below
    // rely on.
    makePanel({{"A", "Anna", 0}, {"C", "Carl", 2}}, QString(), &module);
    m_panel->show();
    const QString file = m_env->writeFile("a.txt", "data");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file)});
    ZelkDragLable *carl = qobject_cast<ZelkDragLable *>(m_panel->tiles().at(2));
    QCOMPARE(carl->colleague()->realName, QStringLiteral("Carl"));
    drop(carl, &files);
    drop(qobject_cast<ZelkDragLable *>(m_panel->tiles().at(0)), &files);
    // Neither the offline colleague nor the header opens a send window, and the panel stays for
    // another try.
    QVERIFY(module.sendWindows().isEmpty());
    QVERIFY(m_panel->isVisible());

    ZelkDragLable *anna = qobject_cast<ZelkDragLable *>(m_panel->tiles().at(1));
    // The module refuses a Send without a server here; the window still
    // takes the files and the recipient.
    drop(anna, &files);
    QVERIFY(!m_panel->isVisible());
    QCOMPARE(module.sendWindows().size(), 1);
    ZelkChooseFileForm *window = module.sendWindows().first();
    // Compares pointers: the window holds the organisation's own record, not a copy. Anna comes
    // first in the department because she was given first.
    QCOMPARE(window->recipients(), QList<ST_EmployeeInfo *>{zelkDepartment(m_load).first()});
    QCOMPARE(window->files().size(), 1);
}

void tst_OrgPanel::moduleShowsOnceAndRefreshes()
{
    m_load = zelkOrganisation({{"A", "Anna", 0}});
    ZelkFileTransferOptionIntf::instance()->setOrganization(m_load);
    ZelkFileTransfer module;
    module.showOrganizationWindow(QPoint(40, 60));
    ZelkOrgForm *panel = module.organizationWindow();
    QVERIFY(panel && panel->isVisible());
    QCOMPARE(panel->windowTitle(), QStringLiteral("在线文件传输-选择接收人"));
    QCOMPARE(panel->pos(), QPoint(40, 60));
    // Closing only hides the panel; the pointer is used again below.
    panel->close();
    QVERIFY(panel->recentPersons().isEmpty());
    // Changed behind the hidden panel's back. The second show must read the recent contacts again
    // and set the mark anew, from 0 to 2.
    ZelkRecentPersons(ZelkRecentPersons::defaultPath()).record("A");
    zelkDepartment(m_load).first()->statusMark = 0;
    module.showOrganizationWindow(QPoint(70, 80));
    QCOMPARE(module.organizationWindow(), panel);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->pos(), QPoint(70, 80));
    QCOMPARE(panel->recentPersons().size(), 1);
    QCOMPARE(panel->persons().first()->statusMark, 2);
}

void tst_OrgPanel::sendWindowClosesThePanel_data()
{
    QTest::addColumn<bool>("windowOpen");
    QTest::addColumn<bool>("withFiles");
    QTest::newRow("toolbar click") << false << false;
    QTest::newRow("files dropped on the button") << false << true;
    QTest::newRow("files for the open window") << true << true;
}

void tst_OrgPanel::sendWindowClosesThePanel()
{
    QFETCH(bool, windowOpen);
    QFETCH(bool, withFiles);
    m_load = zelkOrganisation({{"A", "Anna", 0}});
    ZelkFileTransferOptionIntf::instance()->setOrganization(m_load);
    ZelkFileTransfer module;
    // With a send window already open, the later call must add the files to it; the count below
    // stays at one in all three rows.
    if (windowOpen)
        module.showSendFileWindow();
    module.showOrganizationWindow(QPoint(40, 60));
    ZelkOrgForm *panel = module.organizationWindow();
    QVERIFY(panel && panel->isVisible());
    QList<QUrl> urls;
    if (withFiles)
        urls << QUrl::fromLocalFile(m_env->writeFile("a.txt", "data"));
    module.showSendFileWindow(urls);
    QCOMPARE(module.sendWindows().size(), 1);
    QVERIFY(module.sendWindows().first()->isVisible());
    // No files for the toolbar click, one for the other two rows.
    QCOMPARE(module.sendWindows().first()->files().size(), urls.size());
    // Hidden, not gone: the next call shows the same panel.
    QVERIFY(!panel->isVisible());
    QCOMPARE(module.organizationWindow(), panel);
}

ZELK_TEST_GUI_MAIN(tst_OrgPanel)
#include "tst_orgpanel.moc"
