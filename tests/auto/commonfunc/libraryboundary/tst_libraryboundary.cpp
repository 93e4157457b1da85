/*
 * Loads a plug-in that subclasses the library's classes and checks that meta-objects, casts,
 * signals, threads and virtual hooks work across the binary borders. initTestCase() resolves the C
 * factory functions once; the later tests create their objects through those pointers and own what
 * they get. A separate table lists mangled symbols that the shared library must or must not
 * export. Code and virtual tables of the created objects live in the plug-in, so it has to stay
 * loaded while one of them exists.
 */
#include <QLibrary>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>

#include "BoundaryDialog.h"
#include "BoundaryWorkers.h"
#include "Cipher/ZelkEncryptUtils.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "ZelkTestEnvironment.h"

class TestLibraryBoundary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void castsThroughTheMetaObject();
    void signalsCrossTheBoundary();
    void cipherAcrossTheBoundary();
    void exportTable_data();
    void exportTable();
    void threadSubclassRunsOffTheGuiThread();
    void threadSubclassStopsWhenDestroyed();
    void skinDialogSubclassHook();

private:
    QDialog *create();
    // BOUNDARY_PLUGIN must expand to a string literal. Destroying a QLibrary does not unload the
    // library, so the end of this member does not pull code away.
    QLibrary m_plugin{QStringLiteral(BOUNDARY_PLUGIN)};
    CreateBoundaryDialog m_create = nullptr;
    CreateBoundaryThread m_createThread = nullptr;
    CreateBoundarySkinDialog m_createSkinDialog = nullptr;
};

// Qt Test calls this first and runs no other test if it fails, so the tests use the pointers
// without checking them.
void TestLibraryBoundary::initTestCase()
{
    QVERIFY2(m_plugin.load(), qPrintable(m_plugin.errorString()));
    // Only functions declared extern "C" can be found by their plain names. Nothing checks the
    // cast, so the aliases in the headers must match the factories' signatures.
    m_create = reinterpret_cast<CreateBoundaryDialog>(m_plugin.resolve("createBoundaryDialog"));
    QVERIFY(m_create);
    m_createThread = reinterpret_cast<CreateBoundaryThread>(m_plugin.resolve("createBoundaryThread"));
    m_createSkinDialog = reinterpret_cast<CreateBoundarySkinDialog>(m_plugin.resolve("createBoundarySkinDialog"));
    QVERIFY(m_createThread && m_createSkinDialog);
}

QDialog *TestLibraryBoundary::create()
{
    return m_create(nullptr);
}

void TestLibraryBoundary::castsThroughTheMetaObject()
{
    QScopedPointer<QDialog> dialog(create());
    QObject *object = dialog.data();
    QCOMPARE(QByteArray(object->metaObject()->className()), QByteArray("BoundaryDialog"));
    // One meta-object for the base class in the whole process: the plug-in's
    // chain ends in the library's, not in a copy of it.
    QCOMPARE(object->metaObject()->superClass(), &ZelkBaseDialog::staticMetaObject);
    // inherits() compares class names and would accept a second copy of the class; qobject_cast
    // compares meta-object addresses, and dynamic_cast needs matching type information.
    QVERIFY(object->inherits("ZelkBaseDialog"));
    auto *base = qobject_cast<ZelkBaseDialog *>(object);
    QVERIFY(base);
    QVERIFY(dynamic_cast<ZelkBaseDialog *>(object));
    QCOMPARE(base->windowTitle(), QStringLiteral("插件对话框"));
    QVERIFY(!qobject_cast<QPushButton *>(object));
}

void TestLibraryBoundary::signalsCrossTheBoundary()
{
    QScopedPointer<QDialog> dialog(create());
    auto *base = qobject_cast<ZelkBaseDialog *>(dialog.data());
    QVERIFY(base);
    // Pointer-to-member connection here, string-based in the plug-in.
    QSignalSpy closed(base, &ZelkBaseDialog::signalClickClose);
    QSignalSpy own(dialog.data(), SIGNAL(sigOwnSignal(QString)));
    // A string-based connection is matched by name at run time, so a misspelt signal shows only
    // here.
    QVERIFY(own.isValid());
    // Called by name, so the plug-in's code runs and this program needs no symbol of the subclass.
    QVERIFY(QMetaObject::invokeMethod(dialog.data(), "slotEmitOwn", Q_ARG(QString, QStringLiteral("你好"))));
    QCOMPARE(own.count(), 1);
    QCOMPARE(own.at(0).at(0).toString(), QStringLiteral("你好"));

    // exec() blocks, so the click is queued first and delivered by the dialog's own event loop.
    // With base as context, the call is dropped if the dialog is gone.
    QTimer::singleShot(0, base, [base] {
        QTest::mouseClick(base->findChild<QPushButton *>(QStringLiteral("m_pBtnClose")), Qt::LeftButton);
    });
    QCOMPARE(dialog->exec(), -1);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(base->property("closeSignals").toInt(), 1);
}

void TestLibraryBoundary::exportTable_data()
{
    // The names follow the Itanium C++ ABI used by GCC and Clang: an identifier has its length in
    // front, and parameter types come last. _ZN16ZelkEncryptUtils7EncryptEPKhjPhj is Encrypt(const
    // unsigned char *, unsigned, unsigned char *, unsigned), so a changed parameter type changes
    // the symbol. A lone literal has to be wrapped in QByteArray, because Qt Test stores a bare
    // one as QString, which does not fit this column.
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<bool>("exported");
    QTest::newRow("base dialog meta-object") << QByteArray("_ZN14ZelkBaseDialog16staticMetaObjectE") << true;
    QTest::newRow("basic button constructor") << QByteArray("_ZN21ZelkBasicCustomButtonC1EP7QWidget") << true;
    QTest::newRow("close signal") << QByteArray("_ZN14ZelkBaseDialog16signalClickCloseEv") << true;
    QTest::newRow("cipher encrypt") << QByteArray("_ZN16ZelkEncryptUtils7EncryptEPKhjPhj") << true;
    QTest::newRow("cipher decrypt") << QByteArray("_ZN16ZelkEncryptUtils7DecryptEPKhjPhj") << true;
    // The programs take the message box from the library.
    QTest::newRow("message box") << QByteArray("_ZN12TvMessageBox16staticMetaObjectE") << true;
    QTest::newRow("information box") << QByteArray("_Z18showInformationBoxP7QWidgetRK7QStringS3_N12TvMessageBox10ButtonTypeE") << true;
    const QList<QByteArray> metaClasses = {"ZelkBaseDialog", "ZelkBaseDialogNoExit", "ZelkBasicCustomButton",
                                           "ZelkCustomDlgTitleWidget", "ZelkThread", "ZelkMessageCenter",
                                           "ZelkSkinDialog", "ZelkRotateWidget", "ZelkTextEdit", "ZelkNewHintLabel",
                                           "ZelkUserDataLogUtils", "ZelkNotificationDlg"};
    for (const QByteArray &name : metaClasses) {
        // For ZelkBaseDialog this gives 14ZelkBaseDialog, and the first row below becomes
        // _ZN14ZelkBaseDialog16staticMetaObjectE.
        const QByteArray n = QByteArray::number(name.size()) + name;
        QTest::addRow("%s meta-object", name.constData()) << "_ZN" + n + "16staticMetaObjectE" << true;
        QTest::addRow("%s qt_metacast", name.constData()) << "_ZN" + n + "11qt_metacastEPKc" << true;
        QTest::addRow("%s tr", name.constData()) << "_ZN" + n + "2trEPKcS1_i" << true;
        QTest::addRow("%s trUtf8", name.constData()) << "_ZN" + n + "6trUtf8EPKcS1_i" << true;
    }
    // C1 and D1 mark a constructor and a destructor, aS the assignment operator, and K after _ZN a
    // const method. A return type is not part of these names, so changing one is not noticed here.
    const QList<QByteArray> symbols = {
        // Thread, icons, identifiers
        "_ZN10ZelkThreadC1Ev", "_ZN10ZelkThreadD1Ev", "_ZN10ZelkThread3runEv", "_ZN10ZelkThread5startEN7QThread8PriorityE",
        "_ZN18ZelkFileSystemIconC1Ev", "_ZN18ZelkFileSystemIconD1Ev", "_ZNK18ZelkFileSystemIcon17fileExtensionIconERK7QString",
        "_ZN18TvGenerateUniqueIdC1Ev", "_ZN18TvGenerateUniqueIdaSERKS_", "_ZN18TvGenerateUniqueId2IdEv",
        "_ZN18TvGenerateUniqueId12UploadFileIdERK7QString",
        // Proxy
        "_ZN16ZelkNetworkProxyC1Ev", "_ZN16ZelkNetworkProxyaSERKS_", "_ZN16ZelkNetworkProxy15SetProxySettingE12ProxySetting",
        "_ZN16ZelkNetworkProxy15GetProxySettingEv", "_ZN16ZelkNetworkProxy12SetProxyTypeE9ProxyType",
        "_ZN16ZelkNetworkProxy14SetProxyServerE7QString", "_ZN16ZelkNetworkProxy12SetProxyPortE7QString",
        "_ZN16ZelkNetworkProxy12SetProxyUserE7QString", "_ZN16ZelkNetworkProxy12SetProxyPassE7QString",
        "_ZN16ZelkNetworkProxy18SetManualProxyInfoE9ProxyInfo", "_ZN16ZelkNetworkProxy18GetManualProxyInfoEv",
        "_ZN16ZelkNetworkProxy15GetNetworkProxyER13QNetworkProxy", "_ZN16ZelkNetworkProxy19SetApplicationProxyEv",
        // Message centre and its exported data
        "_ZN17ZelkMessageCenter9insertMsgERK7QString7msgType", "_ZN17ZelkMessageCenter19postMessageToCenterERK7QString7msgType",
        "_ZN17ZelkMessageCenter13showMsgCenterE7QString", "_ZN17ZelkMessageCenter10m_instanceE",
        "_ZN17ZelkMessageCenter9m_qWidgetE", "_ZN17ZelkMessageCenter13m_qvboxLayoutE",
        "_ZN17ZelkMessageCenter13m_tableWidgetE",
        // Skin dialog, rotate widget, text edit, badge
        "_ZN14ZelkSkinDialog17s_borderLineColorE", "_ZN14ZelkSkinDialog9slotCloseEv",
        "_ZN14ZelkSkinDialog17doOnMsgChangeSkinEv", "_ZN14ZelkSkinDialog11nativeEventERK10QByteArrayPvPl",
        "_ZN14ZelkSkinDialog10paintEventEP11QPaintEvent", "_ZN14ZelkSkinDialog17setBoderLineColorERK6QColor",
        "_ZN16ZelkRotateWidgetC1E7QStringiP7QWidget", "_ZN16ZelkRotateWidget11startRotateEv",
        "_ZN16ZelkRotateWidget10stopRotateEv", "_ZN16ZelkRotateWidget10paintEventEP11QPaintEvent",
        "_ZN12ZelkTextEditC1EP7QWidget", "_ZN12ZelkTextEdit7getTextEv", "_ZN12ZelkTextEdit12focusInEventEP11QFocusEvent",
        "_ZN12ZelkTextEdit13focusOutEventEP11QFocusEvent", "_ZN12ZelkTextEdit10sigFocusInEv",
        "_ZN16ZelkNewHintLabelC1EP7QWidget", "_ZN16ZelkNewHintLabel13slotSetNumberE7QString",
        "_ZN16ZelkNewHintLabel13slotSetNumberEi",
        // Usage-record uploader and its exported data
        "_ZN20ZelkUserDataLogUtils15uploadTraceInfoERK7QStringS2_S2_S2_S2_S2_S2_",
        "_ZN20ZelkUserDataLogUtils19uploadUserTraceInfoERK15ZelkUserDataLog",
        "_ZN20ZelkUserDataLogUtils10s_instanceE", "_ZN20ZelkUserDataLogUtils12s_vekVersionE",
        "_ZN20ZelkUserDataLogUtils10timerEventEP11QTimerEvent",
        // Browsers and signed-in pages
        "_ZN16TvOauthTorvanUrlC1Ev", "_ZN16TvOauthTorvanUrlaSERKS_", "_ZN16TvOauthTorvanUrl16OpenUrlOnBrowserERK7QString",
        "_ZN16TvOauthTorvanUrl19OpenVipUrlOnBrowserE7QStringS0_",
        "_ZN16TvOauthTorvanUrl28OpenUrlWithCompantyOnBrowserE7QStringS0_S0_",
        "_ZN16TvOauthTorvanUrl22OpenTorvanUrlOnBrowserE7QStringS0_",
        // Notifications and the window's exported data
        "_ZN16ZelkNotificationC1Ev", "_ZN16ZelkNotificationC1ERKS_", "_ZN16ZelkNotificationD1Ev",
        "_ZN16ZelkNotificationaSERKS_", "_ZN19ZelkNotificationDlg18m_pNotificationDlgE",
        "_ZN19ZelkNotificationDlg8instanceEv", "_ZN19ZelkNotificationDlg11disinstanceEv",
        "_ZN19ZelkNotificationDlg16ShowNotificationE16ZelkNotificationi", "_ZN19ZelkNotificationDlgC1EP7QWidget",
        "_ZN19ZelkNotificationDlg18sigNewNotificationE7QString",
        "_ZN19ZelkNotificationDlg20slotShowNotificationE16ZelkNotification",
        "_ZN19ZelkNotificationDlg10timerEventEP11QTimerEvent",
    };
    for (const QByteArray &symbol : symbols)
        QTest::newRow(symbol.constData()) << symbol << true;
    // The uploader's worker and the option reader stay inside.
    QTest::newRow("uploader worker") << QByteArray("_ZN23ZelkUserdataUnitsThread16staticMetaObjectE") << false;
    // Rows with false must not resolve. A name that exists nowhere resolves to null as well, so
    // renaming one of these classes or changing a signature means changing its row too.
    QTest::newRow("option reader") << QByteArray("_Z23isUserExperienceEnabledv") << false;
    QTest::newRow("browser list") << QByteArray("_ZN14TvEnumBrowsers14GetAllBrowsersEv") << false;
    QTest::newRow("notification store") << QByteArray("_ZN19ZelkNotificDBManage6InsertERK16ZelkNotification") << false;
    // The internal title bar and the compiled-in controls stay inside.
    QTest::newRow("internal title bar") << QByteArray("_ZN19ZelkBaseDialogTitle16staticMetaObjectE") << false;
    QTest::newRow("compiled-in control") << QByteArray("_ZN14TvCustomButton16staticMetaObjectE") << false;
    // The twin classes keep all their members, private ones included; the
    // bodies they share stay inside.
    QTest::newRow("twin dialog's title builder") << QByteArray("_ZN20ZelkBaseDialogNoExit17createTitleWidgetEv") << true;
    QTest::newRow("title bar layout") << QByteArray("_ZN24ZelkCustomDlgTitleWidget12finishLayoutE6QFlagsIN2Qt13AlignmentFlagEE")
                                      << true;
    QTest::newRow("twin title bar press") << QByteArray("_ZN21ZelkCustomTitleWidget15mousePressEventEP11QMouseEvent")
                                          << true;
    QTest::newRow("shared dialog body") << QByteArray("_ZN18ZelkBaseDialogBodyI14ZelkBaseDialogE9constructEPS0_RK5QSize")
                                        << false;
    QTest::newRow("shared button rules") << QByteArray("_ZN13TvButtonInput5enterEP7QWidgetRbbRK7QCursor") << false;
}

void TestLibraryBoundary::cipherAcrossTheBoundary()
{
    // This program links the cipher only through the shared library.
    const QByteArray plain("跨库加密 round trip");
    QByteArray cipher(plain.size() + 16, '\0');
    const quint64 n = ZelkEncryptUtils::Encrypt(reinterpret_cast<const unsigned char *>(plain.constData()),
                                                unsigned(plain.size()),
                                                reinterpret_cast<unsigned char *>(cipher.data()),
                                                unsigned(cipher.size()));
    // The text is 23 bytes in UTF-8, 12 for the four Chinese characters and 11 for the rest: (23 /
    // 16 + 1) * 16 = 32.
    QCOMPARE(n, quint64((plain.size() / 16 + 1) * 16));
    // Padding takes at least one byte, so n bytes are enough for the plain text; m is its true
    // length, 23.
    QByteArray back(int(n), '\0');
    const quint64 m = ZelkEncryptUtils::Decrypt(reinterpret_cast<const unsigned char *>(cipher.constData()),
                                                unsigned(n), reinterpret_cast<unsigned char *>(back.data()),
                                                unsigned(back.size()));
    QCOMPARE(back.left(int(m)), plain);
}

void TestLibraryBoundary::exportTable()
{
    QFETCH(QByteArray, symbol);
    QFETCH(bool, exported);
    QLibrary library(QStringLiteral(COMMONFUNC_LIBRARY));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    // resolve() finds data as well as functions; the address is only compared with null and never
    // called.
    QCOMPARE(library.resolve(symbol.constData()) != nullptr, exported);
}

void TestLibraryBoundary::threadSubclassRunsOffTheGuiThread()
{
    // Owned and deleted through the library's class; this binary has no
    // code of the subclass beyond its inline accessors.
    BoundaryThread *worker = m_createThread();
    QScopedPointer<ZelkThread> owner(worker);
    QCOMPARE(worker->metaObject()->superClass(), &ZelkThread::staticMetaObject);
    // Set before start(), because run() reads this plain bool on another thread.
    worker->hold(true);
    worker->start();
    // Held at the gate, the worker has entered but cannot finish, so the next checks see it while
    // it is running.
    QTRY_COMPARE_WITH_TIMEOUT(worker->entered(), 1, ZelkTestHangMs);
    QVERIFY(worker->lastThread() != QThread::currentThread());
    QCOMPARE(worker->thread(), worker->lastThread());
    // A start while running is ignored.
    worker->start();
    worker->release();
    // The thread must have ended before the counters are read, as runs() rises only when run() is
    // about to return.
    QTRY_VERIFY_WITH_TIMEOUT(!worker->threadRunning(), ZelkTestHangMs);
    QCOMPARE(worker->runs(), 1);
    QCOMPARE(worker->entered(), 1);
    // Between runs the object is back with its creator; it runs again.
    QCOMPARE(worker->thread(), QThread::currentThread());
    // The plain bool may change now, since no thread is running; without the hold, the second run
    // passes the gate at once.
    worker->hold(false);
    worker->start();
    QTRY_COMPARE_WITH_TIMEOUT(worker->runs(), 2, ZelkTestHangMs);
    QTRY_VERIFY_WITH_TIMEOUT(!worker->threadRunning(), ZelkTestHangMs);
    QVERIFY(worker->lastThread() != QThread::currentThread());
}

void TestLibraryBoundary::threadSubclassStopsWhenDestroyed()
{
    // Destroyed while run() still works: the stop request ends it, and the
    // object is freed only after run() returned.
    BoundaryThread *worker = m_createThread();
    worker->hold(true);
    worker->start();
    // Waits until run() is at work; otherwise the delete could come before there is anything to
    // stop.
    QTRY_COMPARE_WITH_TIMEOUT(worker->entered(), 1, ZelkTestHangMs);
    QElapsedTimer timer;
    timer.start();
    // The virtual destructor reaches ~BoundaryThread(), which calls stopThread() while the gate
    // and counters still exist. The gate is never released here; the loop looks for the stop
    // request every 10 ms, so 5000 ms leaves a wide margin.
    delete static_cast<ZelkThread *>(worker);
    QVERIFY(timer.elapsed() < 5000);
}

void TestLibraryBoundary::skinDialogSubclassHook()
{
    BoundarySkinDialog *dialog = m_createSkinDialog(nullptr);
    QScopedPointer<ZelkSkinDialog> owner(dialog);
    QCOMPARE(dialog->metaObject()->superClass(), &ZelkSkinDialog::staticMetaObject);
    // The second round shows that the hook runs once for each message, not only for the first.
    for (int i = 1; i <= 2; ++i) {
        QProcess sender;
        // The message comes from another process, whose path the environment names; its first
        // argument is the window handle in hexadecimal.
        sender.start(qEnvironmentVariable("ZELK_SKIN_SENDER"),
                     {QString::number(dialog->messageWindow()->handle(), 16), QStringLiteral("message"),
                      QStringLiteral("3025")});
        QVERIFY(sender.waitForStarted(ZelkTestHangMs));
        // Polling with QTRY keeps this event loop turning, so the dialog can handle the message
        // while the sender is still running; waitForFinished() would block it.
        QTRY_VERIFY_WITH_TIMEOUT(sender.state() == QProcess::NotRunning, ZelkTestHangMs);
        QCOMPARE(sender.readAllStandardOutput().trimmed(), QByteArray("answer 1"));
        // Compared without waiting: the hook must have run by the time the sender has ended.
        QCOMPARE(dialog->hooks(), i);
    }
}

ZELK_TEST_GUI_MAIN(TestLibraryBoundary)
#include "tst_libraryboundary.moc"
