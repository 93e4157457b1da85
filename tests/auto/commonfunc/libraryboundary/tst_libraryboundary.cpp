#include <QLibrary>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "BoundaryDialog.h"
#include "Cipher/ZelkEncryptUtils.h"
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

private:
    QDialog *create();
    QLibrary m_plugin{QStringLiteral(BOUNDARY_PLUGIN)};
    CreateBoundaryDialog m_create = nullptr;
};

void TestLibraryBoundary::initTestCase()
{
    QVERIFY2(m_plugin.load(), qPrintable(m_plugin.errorString()));
    m_create = reinterpret_cast<CreateBoundaryDialog>(m_plugin.resolve("createBoundaryDialog"));
    QVERIFY(m_create);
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
    QVERIFY(own.isValid());
    QVERIFY(QMetaObject::invokeMethod(dialog.data(), "slotEmitOwn", Q_ARG(QString, QStringLiteral("你好"))));
    QCOMPARE(own.count(), 1);
    QCOMPARE(own.at(0).at(0).toString(), QStringLiteral("你好"));

    QTimer::singleShot(0, base, [base] {
        QTest::mouseClick(base->findChild<QPushButton *>(QStringLiteral("m_pBtnClose")), Qt::LeftButton);
    });
    QCOMPARE(dialog->exec(), -1);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(static_cast<BoundaryDialog *>(base)->closeSignals(), 1);
}

void TestLibraryBoundary::exportTable_data()
{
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
    // The internal title bar and the compiled-in controls stay inside.
    QTest::newRow("internal title bar") << QByteArray("_ZN19ZelkBaseDialogTitle16staticMetaObjectE") << false;
    QTest::newRow("compiled-in control") << QByteArray("_ZN14TvCustomButton16staticMetaObjectE") << false;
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
    QCOMPARE(n, quint64((plain.size() / 16 + 1) * 16));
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
    QCOMPARE(library.resolve(symbol.constData()) != nullptr, exported);
}

ZELK_TEST_GUI_MAIN(TestLibraryBoundary)
#include "tst_libraryboundary.moc"
