#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekSignalSlotMessageListener.h"
#include "Common/bus/VekWindowMessaging.h"
#include "ZelkTestEnvironment.h"

#include <QLibrary>
#include <QtTest>

namespace {
using InCentre = bool (*)();
using Command = bool (*)(int, const char *);
} // namespace

// A module loaded into the centre's process sends to the centre on the GUI
// thread, which owns the centre's window. The send must be a direct call,
// answered before it returns: a send that went out through the window's
// socket would wait for the very thread it blocks, and fail.
class TestCrossModuleBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pluginIsOutsideTheCentre();
    void sameThreadSendFromAnotherModule_data();
    void sameThreadSendFromAnotherModule();

private:
    ZelkTestEnvironment *m_env = nullptr;
    QLibrary *m_plugin = nullptr;
};

void TestCrossModuleBus::initTestCase()
{
    m_env = new ZelkTestEnvironment;
    QVERIFY(isInMessageCenterProcess());
    QVERIFY(VekMessageCenter::createInstance());
    m_plugin = new QLibrary(QStringLiteral(CROSSMODULE_PLUGIN));
    QVERIFY2(m_plugin->load(), qPrintable(m_plugin->errorString()));
}

void TestCrossModuleBus::cleanupTestCase()
{
    VekMessageCenter::destroyInstance();
    delete m_plugin; // stays loaded: its statics outlive the test objects
    delete m_env;
}

void TestCrossModuleBus::pluginIsOutsideTheCentre()
{
    const auto inCentre = reinterpret_cast<InCentre>(m_plugin->resolve("crossModuleInCentre"));
    QVERIFY(inCentre);
    QVERIFY(!inCentre());
    QVERIFY(isInMessageCenterProcess());
}

void TestCrossModuleBus::sameThreadSendFromAnotherModule_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("plug-in's bus code") << QByteArray("crossModuleBusCommand");
    QTest::newRow("layer sender in ZelkCommonFunc") << QByteArray("crossModuleLayerCommand");
}

void TestCrossModuleBus::sameThreadSendFromAnotherModule()
{
    QFETCH(QByteArray, entry);
    const auto command = reinterpret_cast<Command>(m_plugin->resolve(entry.constData()));
    QVERIFY(command);

    VekSignalSlotMessageListener listener;
    listener.appendMessageID(4242);
    QVERIFY(VekMessageCenter::registerListener(&listener));
    QVERIFY(listener.isEnabled());
    const QByteArray guid = listener.listenerGuid().toUtf8();

    // The centre's handler has run by the time each call returns.
    QVERIFY(command(VekMessageCenter::CmdDisable, guid.constData()));
    QVERIFY(!listener.isEnabled());
    QVERIFY(command(VekMessageCenter::CmdEnable, guid.constData()));
    QVERIFY(listener.isEnabled());

    QVERIFY(VekMessageCenter::unregisterListener(&listener));
}

ZELK_TEST_GUI_MAIN(TestCrossModuleBus)
#include "tst_crossmodulebus.moc"
