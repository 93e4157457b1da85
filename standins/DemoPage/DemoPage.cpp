#include "DemoPage.h"

#include "Platform/PlatformCodec.h"
#include "Platform/PlatformPaths.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QSettings>

namespace {

const int MaxShownTexts = 8;

} // namespace

DemoPage::DemoPage(QWidget *parent) : VekMsgFrame(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor DemoPage::colorForChannel(int id)
{
    return QColor::fromHsv((id * 67 + 20) % 360, 150, 210);
}

QString DemoPage::channelName() const
{
    // The page knows only its id; its name is in the same list the main
    // window read.
    QSettings ini(PlatformPaths::applicationDir() + QStringLiteral("/channel.ini"), QSettings::IniFormat);
    ini.setIniCodec(PlatformCodec::gbkCodec());
    for (const QString &group : ini.childGroups()) {
        if (ini.value(group + QStringLiteral("/id")).toInt() == m_channelId)
            return ini.value(group + QStringLiteral("/name")).toString();
    }
    return QString();
}

void DemoPage::remember(const QString &kind, const QString &text)
{
    const QString path = qEnvironmentVariable("ZELK_DEMO_PAGE_LOG");
    if (!path.isEmpty()) {
        QFile log(path);
        if (log.open(QIODevice::WriteOnly | QIODevice::Append))
            log.write(QStringLiteral("%1 %2 %3\n").arg(kind).arg(m_channelId).arg(text).toUtf8());
    }
    m_received.append(kind + QStringLiteral(": ") + text);
    while (m_received.size() > MaxShownTexts)
        m_received.removeFirst();
    update();
}

void DemoPage::onMsg(const QString &text)
{
    remember(QStringLiteral("onMsg"), text);
    if (text == QLatin1String("isCanQuit")) {
        const QString answer = qEnvironmentVariable("ZELK_DEMO_PAGE_CANQUIT");
        const bool canQuit = answer != QLatin1String("false") && answer != QLatin1String("0");
        qApp->setProperty("isCanQuit", canQuit);
        if (!canQuit)
            qApp->setProperty("isCanQuitMessage", qEnvironmentVariable("ZELK_DEMO_PAGE_QUIT_MESSAGE"));
        return;
    }
    if (text.startsWith(QLatin1String("demo:tip=")))
        emit sigChangeChannelTipNum(m_channelId, text.mid(9).toInt());
    else if (text == QLatin1String("demo:login"))
        emit sigLogin();
    else if (text.startsWith(QLatin1String("demo:post=")))
        emit postMsg(text.mid(10));
    else if (text.startsWith(QLatin1String("demo:send=")))
        emit sendMsg(text.mid(10));
}

void DemoPage::onParam(const QString &text)
{
    remember(QStringLiteral("onParam"), text);
}

void DemoPage::paintEvent(QPaintEvent *)
{
    const QColor colour = colorForChannel(m_channelId);
    setProperty("demoColor", colour);
    QPainter painter(this);
    painter.fillRect(rect(), colour);
    painter.setPen(Qt::white);
    QFont big = font();
    big.setPixelSize(28);
    painter.setFont(big);
    const QRect inner = rect().adjusted(40, 40, -40, -40);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("%1  (%2)").arg(channelName()).arg(m_channelId));
    QFont small = font();
    small.setPixelSize(15);
    painter.setFont(small);
    painter.drawText(inner.adjusted(0, 60, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     m_received.isEmpty() ? QStringLiteral("还没有收到消息") : m_received.join(QLatin1Char('\n')));
}

extern "C" Q_DECL_EXPORT QWidget *createFrame(QObject *parent)
{
    return new DemoPage(qobject_cast<QWidget *>(parent));
}
