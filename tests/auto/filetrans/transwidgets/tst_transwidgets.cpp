/*
 * Qt Test runs each check as a private slot, and a slot with a matching `_data` slot runs once per
 * row of that table. Many tests build their own ZelkTestEnvironment, which hands out paths, writes
 * files and sets the environment variables that the answer rules and the log are read from.
 * Questions follow two routes: an installed answerer settles them from a rules file, or a real box
 * opens and a callback registered beforehand presses a button. The answerer is set through static
 * calls and so outlives a single test, which is why a test that needs none clears it first. The
 * widget tests send events straight to the widgets and read the outcome from signals, text and
 * visibility.
 */
#include "ZelkModalHelper.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUiRuleAnswers.h"

#include "Controls/TvCustomDlgTitleWidget.h"
#include "FileTrans/Windows/ZelkFileCustomButton.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "FileTrans/Windows/ZelkFocusTextEdit.h"
#include "FileTrans/Records/ZelkRecentPersons.h"
#include "FileTrans/Windows/ZelkTableWidget.h"
#include "FileTrans/Windows/ZelkTransBaseWidget.h"
#include "FileTrans/Windows/ZelkTransQuestions.h"
#include "FileTrans/Windows/ZelkUiAnswers.h"
#include "FileTrans/Windows/ZelkWaitLabel.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QMovie>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// The window base, the question boxes and the small widgets and helpers of
// the transfer windows.
class tst_TransWidgets : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these slots in the order they are declared and finds the rows of a test by the
    // `_data` suffix, so both names of a pair have to be renamed together.
    void pinyinInitials_data();
    void pinyinInitials();
    void pinyinInitialRangeEdges_data();
    void pinyinInitialRangeEdges();
    void encodeGbkStopsAtNul();
    void questionAnsweredByRule_data();
    void questionAnsweredByRule();
    void realBoxesReturnTheirButtons_data();
    void realBoxesReturnTheirButtons();
    void pathDialogsAnsweredByRule();
    void rulesFileAloneAnswersNothing();
    void baseWindowHidesOnTitleClose();
    void skinAndPicturesArePresent();
    void waitLabelLayouts();
    void focusTextEditHint();
    void customButtonReportsHover();
    void tableDrops_data();
    void tableDrops();
    void recentPersonsParse_data();
    void recentPersonsParse();
    void recentPersonsRecord();
};

// Each row gives a text and the initials expected from it. Characters with no initial add nothing,
// while ASCII letters and digits pass through unchanged, so "王，12" becomes "W12": the full-width
// comma is dropped and the digits stay.
void tst_TransWidgets::pinyinInitials_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("initials");
    QTest::newRow("four characters") << QStringLiteral("文件传输") << QStringLiteral("WJCS");
    QTest::newRow("latin kept") << QStringLiteral("文件abc") << QStringLiteral("WJabc");
    QTest::newRow("first code") << QStringLiteral("啊") << QStringLiteral("A");
    // In the GB2312 table this character has the bytes D7 F9, which is row 55, cell 89, or 5589 in
    // decimal. That is the upper limit checked in pinyinInitialRangeEdges.
    QTest::newRow("last first-level code") << QStringLiteral("座") << QStringLiteral("Z");
    // The first character sits in row 56 of GB2312, past the part sorted by pronunciation, so its
    // code falls above the last range and no letter can be derived from it.
    QTest::newRow("second level gives nothing") << QStringLiteral("亍文") << QStringLiteral("W");
    QTest::newRow("symbols and digits") << QStringLiteral("王，12") << QStringLiteral("W12");
    // The emoji is a surrogate pair in the QString and has no GBK form. Neither half may leave a
    // stray letter or a question mark between Z and S.
    QTest::newRow("outside GBK") << QStringLiteral("张\U0001F600三") << QStringLiteral("ZS");
    QTest::newRow("empty") << QString() << QString();
}

void tst_TransWidgets::pinyinInitials()
{
    QFETCH(QString, text);
    QFETCH(QString, initials);
    // The leading :: is required, because inside this class the plain name finds the test slot,
    // which takes no arguments and hides the free function.
    QCOMPARE(::pinyinInitials(text), initials);
}

// The rows sit on both sides of a range limit, where an off-by-one error would show. For instance
// 2786 is still H and 2787 is already J, as no Mandarin syllable starts with I; U and V are
// skipped in the same way between 4557 and 4558.
void tst_TransWidgets::pinyinInitialRangeEdges_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("letter");
    QTest::newRow("below") << 1600 << QString();
    QTest::newRow("A end") << 1636 << QStringLiteral("A");
    QTest::newRow("B start") << 1637 << QStringLiteral("B");
    QTest::newRow("H end") << 2786 << QStringLiteral("H");
    QTest::newRow("J start (no I)") << 2787 << QStringLiteral("J");
    QTest::newRow("T end") << 4557 << QStringLiteral("T");
    QTest::newRow("W start (no U, V)") << 4558 << QStringLiteral("W");
    QTest::newRow("Z end") << 5589 << QStringLiteral("Z");
    QTest::newRow("above") << 5590 << QString();
}

void tst_TransWidgets::pinyinInitialRangeEdges()
{
    QFETCH(int, code);
    QFETCH(QString, letter);
    QCOMPARE(pinyinInitial(code), letter);
}

void tst_TransWidgets::encodeGbkStopsAtNul()
{
    // The array has no terminator after 'b', so the call with -1 depends on the QChar(0) in third
    // place to stop.
    const QChar text[] = {QChar(0x6587), QChar('a'), QChar(0), QChar('b')};
    // A length of -1 means up to the first NUL, so only the first two characters are encoded. The
    // literal is split in two because the hex escape would otherwise take the following 'a' as
    // another hex digit.
    QCOMPARE(encodeGbk(text, -1), QByteArray("\xce\xc4" "a"));
    // An explicit length encodes the NUL like any other character: two bytes for the Chinese
    // character and one for each of the other three make 5. The expected QByteArray needs its size
    // spelled out too, or it would end at the NUL.
    QCOMPARE(encodeGbk(text, 4), QByteArray("\xce\xc4" "a\0b", 5));
    QCOMPARE(encodeGbk(QStringLiteral("文件")), QByteArray("\xce\xc4\xbc\xfe"));
}

// `which` picks the box: 0 has two buttons, 1 has four and 2 has three. A `rule` of 99 means that
// no rule is written, and the question then comes back as -1, as if closed.
void tst_TransWidgets::questionAnsweredByRule_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("expected");
    QTest::newRow("two buttons, yes") << 0 << 1 << 1;
    QTest::newRow("two buttons, no rule: closed") << 0 << 99 << -1;
    QTest::newRow("four buttons, reject all") << 1 << -2 << -2;
    QTest::newRow("three buttons, accept all") << 2 << 2 << 2;
    // A rule may ask for an answer that this box does not offer. The -2 is then turned into -1, so
    // a caller of the three-button box is not handed a reject-all.
    QTest::newRow("three buttons never reject all") << 2 << -2 << -1;
}

void tst_TransWidgets::questionAnsweredByRule()
{
    QFETCH(int, which);
    QFETCH(int, rule);
    QFETCH(int, expected);
    ZelkTestEnvironment env;
    ZelkUiRuleAnswers::install();
    QJsonObject rules;
    // The pattern is matched against the title, a line break and then the text, which is why it
    // can anchor on the title and still reach the first word of the question. Without a rule the
    // file is still written, holding an empty object.
    if (rule != 99)
        rules.insert(QStringLiteral("^文件传输\\n目标"), rule);
    env.setEnv("ZELK_UI_ANSWERS", QFile::encodeName(env.writeFile("rules.json", QJsonDocument(rules).toJson())));
    env.setEnv("ZELK_UI_LOG", QFile::encodeName(env.path("ui.log")));
    const QString text = QStringLiteral("目标文件[a.txt]无法重建，请确认是否已经被其它应用程序打开？");
    // No row expects 0, so a call that left this value in place would fail the comparison.
    int answer = 0;
    if (which == 0)
        answer = askQuestion(nullptr, QStringLiteral("文件传输"), text, QStringLiteral("重试"), QStringLiteral("取消"));
    else if (which == 1)
        answer = askQuestionAll(nullptr, QStringLiteral("文件传输"), text, QStringLiteral("是"), QStringLiteral("否"),
                                QStringLiteral("全部是"), QStringLiteral("全部否"));
    else
        answer = askQuestionAcceptAll(nullptr, QStringLiteral("文件传输"), text, QStringLiteral("重试"),
                                      QStringLiteral("取消"), QStringLiteral("另存为"));
    QCOMPARE(answer, expected);
    QFile log(env.path("ui.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log holds one JSON object per line, so the first line alone parses as a whole document.
    // It is written even when no rule matches, since the 99 row runs these checks too.
    const QJsonObject line = QJsonDocument::fromJson(log.readLine()).object();
    QCOMPARE(line.value("text").toString(), text);
    QCOMPARE(line.value("title").toString(), QStringLiteral("文件传输"));
}

// `press` is the caption of the button to click, or "close" for the close button of the title bar.
// The two-button box tells the two apart: a plain no gives 0 and closing gives -1.
void tst_TransWidgets::realBoxesReturnTheirButtons_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("expected");
    QTest::newRow("two buttons: 否") << 0 << QStringLiteral("否") << 0;
    QTest::newRow("two buttons: title close") << 0 << QStringLiteral("close") << -1;
    QTest::newRow("four buttons: 全部否") << 1 << QStringLiteral("全部否") << -2;
    QTest::newRow("four buttons: 全部是") << 1 << QStringLiteral("全部是") << 2;
    QTest::newRow("three buttons: 另存为") << 2 << QStringLiteral("另存为") << 2;
    QTest::newRow("three buttons: 重试") << 2 << QStringLiteral("重试") << 1;
}

void tst_TransWidgets::realBoxesReturnTheirButtons()
{
    QFETCH(int, which);
    QFETCH(QString, press);
    QFETCH(int, expected);
    ZelkTestEnvironment env;
    env.useSourceResources();
    // Starts as true because only the three-button rows look for the hidden button; the other rows
    // must pass the final check untouched.
    bool hiddenRejectAll = true;
    // This has to be registered before the question is asked: the ask functions return only once
    // the box has been answered, so nothing after them could press a button.
    ZelkModal::whenShown([&](QWidget *box) {
        if (which == 2) {
            // The reject-all button exists but is never offered.
            QAbstractButton *cancelAll = ZelkModal::buttonWithText(box, QStringLiteral("Cancel all"));
            hiddenRejectAll = !cancelAll || !cancelAll->isVisible();
        }
        ZelkModal::clickIn(box, press);
    });
    const QString title = QStringLiteral("文件传输");
    const QString text = QStringLiteral("文件a.txt已存在，是否覆盖？");
    // 99 is outside the answers of all the boxes, so it cannot be mistaken for a result.
    int answer = 99;
    if (which == 0)
        answer = askQuestion(nullptr, title, text, QStringLiteral("是"), QStringLiteral("否"));
    else if (which == 1)
        answer = askQuestionAll(nullptr, title, text, QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("全部是"),
                                QStringLiteral("全部否"));
    else
        answer = askQuestionAcceptAll(nullptr, title, text, QStringLiteral("重试"), QStringLiteral("取消"),
                                      QStringLiteral("另存为"));
    QCOMPARE(answer, expected);
    QVERIFY(hiddenRejectAll);
}

void tst_TransWidgets::pathDialogsAnsweredByRule()
{
    ZelkTestEnvironment env;
    // A rule's value takes the shape of its answer: an array for several paths, a string for one
    // path and -1 for a cancelled dialog. The first pattern ends right after the line break
    // because a path dialog has a title but no question text.
    const QJsonObject rules{{QStringLiteral("^选择文件\\n$"), QJsonArray{"/a/b.txt", "/c d/é.bin"}},
                            {QStringLiteral("^选择保存目录"), QStringLiteral("/save/here")},
                            {QStringLiteral("^另存为"), -1}};
    env.setEnv("ZELK_UI_ANSWERS", QFile::encodeName(env.writeFile("rules.json", QJsonDocument(rules).toJson())));
    ZelkUiRuleAnswers::install();
    // Stands in for the real dialog and fails the test if it is called. The two single-path calls
    // below return "x" instead, which would fail their comparisons.
    auto never = [] {
        QTest::qFail("a dialog was shown", __FILE__, __LINE__);
        return QStringList();
    };
    QCOMPARE(ZelkUiAnswers::askPaths("openFiles", QStringLiteral("选择文件"), never),
             (QStringList{"/a/b.txt", "/c d/é.bin"}));
    QCOMPARE(ZelkUiAnswers::askPath("folder", QStringLiteral("选择保存目录"), [] { return QString("x"); }),
             QStringLiteral("/save/here"));
    // Cancelling yields an empty string, so callers see the same result as from a dialog dismissed
    // by the user.
    QCOMPARE(ZelkUiAnswers::askPath("saveFile", QStringLiteral("另存为"), [] { return QString("x"); }), QString());
}

void tst_TransWidgets::rulesFileAloneAnswersNothing()
{
    // What the plug-in does: no answerer, so a rules file in the
    // environment is not read and every question reaches the user.
    ZelkTestEnvironment env;
    env.setEnv("ZELK_UI_ANSWERS", QFile::encodeName(env.writeFile("rules.json", R"({".*": 1})")));
    env.setEnv("ZELK_UI_LOG", QFile::encodeName(env.path("ui.log")));
    // Clears the answerer for the whole process, since the tests before this one install the
    // rule-based one.
    ZelkUiAnswers::setAnswerer(nullptr);
    int shown = 0;
    // The rule in the file matches any text and would answer 1. Getting the callback's own -2 back
    // shows that the file had no say.
    QCOMPARE(ZelkUiAnswers::ask("questionAll", QStringLiteral("文件传输"), QStringLiteral("文件a.txt已存在，是否覆盖？"),
                                [&] {
                                    ++shown;
                                    return -2;
                                }),
             -2);
    QCOMPARE(ZelkUiAnswers::askPath("folder", QStringLiteral("选择保存目录"),
                                    [&] {
                                        ++shown;
                                        return QString("/mine");
                                    }),
             QStringLiteral("/mine"));
    QCOMPARE(shown, 2);
    // The log belongs to the answerer as well: with none set, naming a log file in the environment
    // does not create it.
    QVERIFY(!QFile::exists(env.path("ui.log")));
}

void tst_TransWidgets::baseWindowHidesOnTitleClose()
{
    ZelkTestEnvironment env;
    env.useSourceResources();
    ZelkTransBaseWidget window;
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(window.titleBar()->titleLabel()->text(), QStringLiteral("  文件传输对话框"));
    QCOMPARE(window.titleBar()->height(), 33);
    QCOMPARE(window.titleBar()->backgroundPath(), ZelkTransBaseWidget::titleBackgroundPath());
    // The window has to be visible first, or the last check would pass without the close having
    // hidden anything.
    window.show();
    QSignalSpy closed(&window, &ZelkTransBaseWidget::sigClose);
    // Emits the title bar's signal directly in place of a mouse click. The window answers by
    // sending sigClose once and hiding; it is a local object, so it must not delete itself here.
    emit window.titleBar()->signalClickClose();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!window.isVisible());
}

void tst_TransWidgets::skinAndPicturesArePresent()
{
    ZelkTestEnvironment env;
    env.useSourceResources();
    const QStringList pictures{"titlebackground.png", "titlecolse.png", "wendang.png", "wenjianjia.png",
                               "jiahao.png",          "X.png",          "X-disabled.png"};
    // QPixmap does not report a file that is missing or unreadable; it just stays null, so every
    // picture is tested for that and the failing name is printed.
    for (const QString &name : pictures)
        QVERIFY2(!QPixmap(ZelkTransBaseWidget::skinFile("Skin/FileTransfer/" + name)).isNull(), qPrintable(name));
    for (const QString &sheet : {"ZelkRecieveFileForm", "ZelkChooseFileForm", "ZelkChooseFileForm_cell_SendStatus"})
        QVERIFY2(!ZelkTransBaseWidget::readStyleSheet(sheet).isEmpty(), qPrintable(sheet));
    // An unknown name gives an empty sheet and no error, which is what makes the isEmpty checks
    // above able to notice a missing file.
    QVERIFY(ZelkTransBaseWidget::readStyleSheet("NoSuchWindow").isEmpty());
    // The strip of the close button holds two square states.
    const QPixmap strip(ZelkTransBaseWidget::skinFile("Skin/FileTransfer/titlecolse.png"));
    QCOMPARE(strip.width(), 2 * strip.height());
    // Has to come before the ":/" paths are used, as these pictures come from the compiled-in
    // resources and not from the skin folder.
    initFileTransResources();
    for (const char *name : {"zaixian-on.png", "zaixian.png", "lixian.png"})
        QVERIFY2(!QPixmap(QStringLiteral(":/Resources/Resources/") + name).isNull(), name);
}

void tst_TransWidgets::waitLabelLayouts()
{
    ZelkTestEnvironment env;
    env.useSourceResources();
    QWidget parent;
    // The flag selects the layout: false gives the column with 14px white text, true the row with
    // 12px black text. Both labels are created with `parent` as their owner, so they need no
    // delete here.
    auto *column = new ZelkWaitLabel(&parent, false);
    QVERIFY(column->styleSheet().contains("font-size: 14px; color:#ffffff"));
    QVERIFY(column->movie()->isValid());
    // The child is looked up by its object name, so the spelling must match the one set in the
    // widget exactly.
    QCOMPARE(column->findChild<QLabel *>("bottonLabel")->text(), QStringLiteral("数据正在加载中..."));
    QVERIFY(column->findChild<QLabel *>("movieLabel"));
    column->start();
    QCOMPARE(column->movie()->state(), QMovie::Running);
    auto *row = new ZelkWaitLabel(&parent, true);
    QVERIFY(row->styleSheet().contains("font-size: 12px; color:#000000"));
    // A file that cannot be loaded leaves a movie object that is invalid, not a null pointer, so
    // movie() can still be dereferenced.
    row->setMovieFile("/nowhere.gif");
    QVERIFY(!row->movie()->isValid());
    // close() also destroys the label, and the QPointer turns null when that happens. The deletion
    // may wait for the event loop, hence the polling; `column` must not be used after the close.
    QPointer<ZelkWaitLabel> gone(column);
    column->close();
    QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), ZelkTestHangMs);
}

void tst_TransWidgets::focusTextEditHint()
{
    QWidget window;
    auto *edit = new ZelkFocusTextEdit(&window);
    // Exists only to take the focus away from the edit later on, which is what brings the hint
    // back.
    auto *other = new QLineEdit(&window);
    edit->setHintText(QStringLiteral("简单说几句吧"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // While the hint is on display enteredText() reports nothing, so a caller cannot send the hint
    // as if the user had written it.
    QCOMPARE(edit->enteredText(), QString());
    QVERIFY(edit->showsHint());
    // The click goes to the viewport because that is the child of a text edit which receives mouse
    // events.
    QTest::mouseClick(edit->viewport(), Qt::LeftButton);
    // Reads the raw text on purpose: enteredText() is empty with the hint showing as well and
    // would not prove that the click removed it.
    QCOMPARE(edit->toPlainText(), QString());
    QTest::keyClicks(edit, "hello");
    QCOMPARE(edit->enteredText(), QStringLiteral("hello"));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    other->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(edit->showsHint(), ZelkTestHangMs);
    QCOMPARE(edit->enteredText(), QString());
    // Typing the hint itself, in any case, counts as nothing typed.
    edit->setPlainText(QStringLiteral("简单说几句吧"));
    QCOMPARE(edit->enteredText(), QString());
}

void tst_TransWidgets::customButtonReportsHover()
{
    ZelkFileCustomButton button;
    QSignalSpy entered(&button, &ZelkFileCustomButton::enterLabel);
    QSignalSpy left(&button, &ZelkFileCustomButton::leaveLabel);
    QEvent enter(QEvent::Enter);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the cursor and spies can be read right after it, with no real pointer over the button.
    QApplication::sendEvent(&button, &enter);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(left.count(), 1);
}

void tst_TransWidgets::tableDrops_data()
{
    QTest::addColumn<bool>("withUrls");
    QTest::addColumn<int>("emitted");
    QTest::newRow("files") << true << 1;
    QTest::newRow("plain text") << false << 0;
}

// Plays a full drag by hand: enter, move, drop. The events keep only a pointer to the mime data,
// so `data` has to outlive all three. They go to the viewport, where an item view receives its
// drags.
void tst_TransWidgets::tableDrops()
{
    QFETCH(bool, withUrls);
    QFETCH(int, emitted);
    ZelkTableWidget table;
    table.setAcceptDrops(true); // as the send window sets it
    table.resize(300, 200);
    QSignalSpy dropped(&table, &ZelkTableWidget::sigDropEvent);
    QMimeData data;
    // Listed out of alphabetical order on purpose, so the comparison below also shows that the
    // signal carries the files in the order they were dropped.
    const QList<QUrl> urls{QUrl::fromLocalFile("/tmp/b.txt"), QUrl::fromLocalFile("/tmp/a.txt")};
    if (withUrls)
        data.setUrls(urls);
    else
        data.setText(QStringLiteral("just text"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &enter);
    QVERIFY(enter.isAccepted()); // text is taken on entry all the same
    QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &move);
    // The move is where the content decides: files stay accepted and plain text is refused.
    QCOMPARE(move.isAccepted(), withUrls);
    QDropEvent drop(QPointF(12, 12), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &drop);
    QCOMPARE(dropped.count(), emitted);
    // Guards first(), which is not allowed on the empty spy of the text row.
    if (emitted)
        QCOMPARE(dropped.first().first().value<QList<QUrl>>(), urls);
    // A drop is only reported through the signal; adding rows is left to whoever listens.
    QCOMPARE(table.rowCount(), 0);
}

void tst_TransWidgets::recentPersonsParse_data()
{
    QTest::addColumn<QString>("persons");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("times");
    QTest::newRow("two") << QString("E1[100];E2[200];") << QStringList{"E1", "E2"} << QStringList{"100", "200"};
    QTest::newRow("only spaces") << QString("   ") << QStringList() << QStringList();
    // Entries are split at the semicolons before the brackets are looked at, so a missing ] costs
    // nothing: "E1[100" still gives E1 and 100, and the next person is not swallowed.
    QTest::newRow("no ]") << QString("E1[100;E2[5]") << QStringList{"E1", "E2"} << QStringList{"100", "5"};
    // Without a bracket the whole part is the id and the time is empty, so a caller converting
    // times must expect an empty string.
    QTest::newRow("no [") << QString("E7;") << QStringList{"E7"} << QStringList{""};
    QTest::newRow("empty parts skipped") << QString(";;E1[1];;") << QStringList{"E1"} << QStringList{"1"};
}

void tst_TransWidgets::recentPersonsParse()
{
    QFETCH(QString, persons);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, times);
    const auto entries = ZelkRecentPersons::parse(persons);
    QStringList gotIds, gotTimes;
    for (const auto &e : entries) {
        gotIds << e.first;
        gotTimes << e.second;
    }
    QCOMPARE(gotIds, ids);
    QCOMPARE(gotTimes, times);
}

void tst_TransWidgets::recentPersonsRecord()
{
    ZelkTestEnvironment env;
    const QString path = env.path("persons/recents_person.ini");
    env.writeFile("persons/recents_person.ini", "[General]\npersons=\"E1[1];E2[2];\"\n");
    ZelkRecentPersons recent(path);
    recent.record("E1");
    recent.record("E3");
    // A second object on the same path reads the file afresh, while the first is still alive. That
    // shows record() has already stored its changes and does not wait for the destructor.
    ZelkRecentPersons again(path);
    const auto entries = again.entries();
    // E1 was in the file already and is updated in place, keeping its position and getting a new
    // time; E3 is new and goes to the end. Two stored persons and two calls thus give three
    // entries, not four.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0).first, QStringLiteral("E1"));
    // The stored time of E1 was 1, so only a fresh time can pass this limit.
    QVERIFY(entries.at(0).second.toLongLong() > 1000000000);
    QCOMPARE(entries.at(1), qMakePair(QStringLiteral("E2"), QStringLiteral("2")));
    QCOMPARE(entries.at(2).first, QStringLiteral("E3"));
    // Without a signed-in user: nothing read, nothing written.
    ZelkRecentPersons none{QString()};
    none.record("E9");
    // The entry is still kept in memory, which is why the size is 1 even though there is no path
    // to save it to.
    QCOMPARE(none.entries().size(), 1);
}

// The moc include after this is needed because the Q_OBJECT class is declared in a source file and
// not in a header.
ZELK_TEST_GUI_MAIN(tst_TransWidgets)
#include "tst_transwidgets.moc"
