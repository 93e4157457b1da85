/*
 * Checks finding a window by a property and sending text to it as copy data. MarkedWindow plays
 * the receiver: it sets the property on itself, stores what arrives and returns a chosen answer.
 * The send is synchronous, so its result and the stored data can be compared directly after the
 * call.
 */
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Common/bus/VekWindowMessaging.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

#include <memory>

namespace {

const QString kProp = QStringLiteral("ZELK_TEST_FRAME");

// A marked window that records the copy data it gets and answers with a
// fixed value.
struct MarkedWindow
{
    explicit MarkedWindow(qint64 answer)
    {
        window.setProp(kProp, window.handle());
        // The handler holds this, so a MarkedWindow must stay at its address; the test that needs
        // to destroy one early keeps it in a unique_ptr.
        window.setHandler([this, answer](const PlatformWindowMessage &m) -> qint64 {
            // Other messages are answered with 0 and not counted, so calls reflects copy data
            // alone.
            if (m.message != PlatformWindowMessageIds::CopyData)
                return 0;
            ++calls;
            code = m.copyDataCode;
            data = m.copyData;
            return answer;
        });
    }
    PlatformMessageReceiver window;
    int calls = 0;
    quint64 code = 0;
    QByteArray data;
};

} // namespace

class TestWindowMessaging : public QObject
{
    Q_OBJECT

private slots:
    void findWindowByPropTakesMostRecent();
    void sendCopyDataToWindow_data();
    void sendCopyDataToWindow();
};

void TestWindowMessaging::findWindowByPropTakesMostRecent()
{
    QCOMPARE(findWindowByProp(kProp), PlatformWindowHandle(0));
    MarkedWindow older(1);
    auto newer = std::make_unique<MarkedWindow>(1);
    // Created last but without the property, so being the newest window is not enough to be found.
    PlatformMessageReceiver unmarked;
    QVERIFY(older.window.isValid() && newer->window.isValid() && unmarked.isValid());
    QCOMPARE(findWindowByProp(kProp), newer->window.handle());
    // Property names compare without letter case.
    QCOMPARE(findWindowByProp(kProp.toLower()), newer->window.handle());
    newer.reset();
    QCOMPARE(findWindowByProp(kProp), older.window.handle());
    QVERIFY(older.window.removeProp(kProp));
    QCOMPARE(findWindowByProp(kProp), PlatformWindowHandle(0));
    QCOMPARE(findWindowByProp(QString()), PlatformWindowHandle(0));
}

void TestWindowMessaging::sendCopyDataToWindow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("local8Bit");
    QTest::addColumn<int>("code");
    QTest::addColumn<qint64>("answer");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ascii gets a NUL") << "abc" << false << 0 << qint64(7) << QByteArray("abc", 4);
    // Sizes include the closing NUL: two characters of three bytes make 7 here, and two of two
    // bytes make 5 in the next row.
    QTest::newRow("chinese as utf-8") << QStringLiteral("中文") << false << 3 << qint64(1)
                                      << QByteArray("\xe4\xb8\xad\xe6\x96\x87", 7);
    QTest::newRow("chinese in the local code page") << QStringLiteral("中文") << true << 3 << qint64(1)
                                                    << QByteArray("\xd6\xd0\xce\xc4", 5);
    QTest::newRow("empty text is one NUL") << QString() << false << 1 << qint64(1) << QByteArray(1, '\0');
    QTest::newRow("receiver answers 0") << "x" << false << 2 << qint64(0) << QByteArray("x", 2);
    QTest::newRow("negative answer and code") << "x" << false << -1 << qint64(-9) << QByteArray("x", 2);
}

void TestWindowMessaging::sendCopyDataToWindow()
{
    QFETCH(QString, text);
    QFETCH(bool, local8Bit);
    QFETCH(int, code);
    QFETCH(qint64, answer);
    QFETCH(QByteArray, bytes);

    MarkedWindow target(answer);
    QVERIFY(target.window.isValid());
    QCOMPARE(::sendCopyDataToWindow(target.window.handle(), code, text, local8Bit), answer);
    QCOMPARE(target.calls, 1);
    // The code is widened without its sign: -1 arrives as 4294967295, not as a 64-bit value with
    // all bits set.
    QCOMPARE(target.code, quint64(quint32(code)));
    QCOMPARE(target.data, bytes);

    // No window: nothing is sent.
    QCOMPARE(::sendCopyDataToWindow(0, code, text, local8Bit), qint64(0));
    // Still 1 from the first send, so the zero handle did not fall back to the marked window.
    QCOMPARE(target.calls, 1);
}

ZELK_TEST_MAIN(TestWindowMessaging)
#include "tst_windowmessaging.moc"
