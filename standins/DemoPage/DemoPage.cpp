/*
 * Paints a channel page from fixed sample rows and lets tests drive it through onMsg. The
 * inherited m_channelId picks the tint, finds the channel's name in channel.ini and tags the log
 * lines; the name in turn decides which cards paintEvent draws. Messages and the first-show delay
 * are logged before they take effect. Answers leave as signals or as properties of the application
 * object.
 */
#include "DemoPage.h"

#include "Platform/PlatformCodec.h"
#include "Platform/PlatformPaths.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QSettings>
#include <QThread>

DemoPage::DemoPage(QWidget *parent) : VekMsgFrame(parent)
{
    // Qt then skips erasing the background, so paintEvent must cover the whole rect, which its
    // first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Steps of 67 degrees keep neighbouring ids apart in hue: id 3 gives 221, id 6 gives 422 and wraps
// to 62.
QColor DemoPage::colorForChannel(int id)
{
    // A light tint of the channel's own hue, the ground of its page.
    return QColor::fromHsv((id * 67 + 20) % 360, 14, 247);
}

QString DemoPage::channelName() const
{
    // The page knows only its id; its name is in the same list the main
    // window read.
    QSettings ini(PlatformPaths::applicationDir() + QStringLiteral("/channel.ini"), QSettings::IniFormat);
    // Must come before the first read, since the codec applies when the file is parsed.
    ini.setIniCodec(PlatformCodec::gbkCodec());
    for (const QString &group : ini.childGroups()) {
        if (ini.value(group + QStringLiteral("/id")).toInt() == m_channelId)
            return ini.value(group + QStringLiteral("/name")).toString();
    }
    // No group has this id; paintEvent then falls back to a default title.
    return QString();
}

void DemoPage::remember(const QString &kind, const QString &text)
{
    // The log is for tests; the page itself shows no protocol.
    const QString path = qEnvironmentVariable("ZELK_DEMO_PAGE_LOG");
    if (!path.isEmpty()) {
        // Opened and closed per call, so the line is written out on return. The text is filled in
        // last, which leaves a "%1" inside it untouched.
        QFile log(path);
        if (log.open(QIODevice::WriteOnly | QIODevice::Append))
            log.write(QStringLiteral("%1 %2 %3\n").arg(kind).arg(m_channelId).arg(text).toUtf8());
    }
}

void DemoPage::onMsg(const QString &text)
{
    remember(QStringLiteral("onMsg"), text);
    if (text == QLatin1String("isCanQuit")) {
        const QString answer = qEnvironmentVariable("ZELK_DEMO_PAGE_CANQUIT");
        const bool canQuit = answer != QLatin1String("false") && answer != QLatin1String("0");
        // onMsg returns nothing, so the answer is left on the application object. An unset
        // variable means yes, and the message is written only on refusal.
        qApp->setProperty("isCanQuit", canQuit);
        if (!canQuit)
            qApp->setProperty("isCanQuitMessage", qEnvironmentVariable("ZELK_DEMO_PAGE_QUIT_MESSAGE"));
        return;
    }
    // The offsets are the prefix lengths, so "demo:tip=5" yields 5; a tip that is not a number
    // yields 0.
    if (text.startsWith(QLatin1String("demo:tip=")))
        emit sigChangeChannelTipNum(m_channelId, text.mid(9).toInt());
    else if (text == QLatin1String("demo:login"))
        emit sigLogin();
    else if (text.startsWith(QLatin1String("demo:post=")))
        emit postMsg(text.mid(10));
    else if (text.startsWith(QLatin1String("demo:send=")))
        emit sendMsg(text.mid(10));
}

void DemoPage::showEvent(QShowEvent *event)
{
    VekMsgFrame::showEvent(event);
    if (m_shownOnce)
        return;
    // Never reset, so hiding the page and showing it again does not block a second time.
    m_shownOnce = true;
    const int busyMs = qEnvironmentVariableIntValue("ZELK_DEMO_PAGE_SHOW_BUSY_MS");
    if (busyMs > 0) {
        remember(QStringLiteral("busy"), QString::number(busyMs));
        QThread::msleep(ulong(busyMs));
    }
}

void DemoPage::onParam(const QString &text)
{
    remember(QStringLiteral("onParam"), text);
}

namespace {

// Texts of one card, read as UTF-8; an empty state means no chip.
struct Row
{
    const char *title;
    const char *detail;
    const char *state;
};

// What a colleague's day holds on each page.
const Row TaskRows[] = {
    {"滨江花园二期 土建工程量复核", "李娜 · 今天 17:00 截止", "进行中"},
    {"市第三中学体育馆 结算审核", "王强 · 明天 12:00 截止", "待审核"},
    {"高新区管廊项目 材料价格调差", "张伟 · 周五截止", "进行中"},
    {"人民医院门诊楼 招标控制价", "刘洋 · 已提交", "已完成"},
    {"城东污水处理厂 变更签证整理", "陈静 · 下周一截止", "未开始"},
};

const Row ToolRows[] = {
    {"工程量计算", "按图纸快速计算土建与安装工程量", ""},
    {"清单计价", "套用定额，生成分部分项清单", ""},
    {"材料价格查询", "本月信息价与市场价对比", ""},
    {"造价指标分析", "同类工程单方造价与含量指标", ""},
    {"审核对比", "送审与审定结果逐项对比", ""},
    {"文件格式转换", "常见计价文件互相转换", ""},
};

QColor stateColour(const QString &state)
{
    if (state == QStringLiteral("已完成"))
        return QColor(0x3a, 0xa7, 0x6d);
    if (state == QStringLiteral("待审核"))
        return QColor(0xe6, 0x8a, 0x1f);
    if (state == QStringLiteral("未开始"))
        return QColor(0x99, 0x99, 0x99);
    // Work in progress, and any state not named above.
    return QColor(0x30, 0x91, 0xf2);
}

} // namespace

// A page a colleague would recognise: a band with the channel's name and a
// column of cards (tasks, tools, or a welcome for any other channel) on a
// light ground in the channel's own tint.
void DemoPage::paintEvent(QPaintEvent *)
{
    const QColor ground = colorForChannel(m_channelId);
    // Set while painting, so the property is absent until the first paint.
    setProperty("demoColor", ground);
    const QColor accent = QColor::fromHsv(ground.hsvHue(), 150, 190);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), ground);

    const int band = 92;
    painter.fillRect(QRect(0, 0, width(), band), accent);
    painter.setPen(Qt::white);
    QFont big = font();
    big.setPixelSize(26);
    big.setBold(true);
    painter.setFont(big);
    const QString name = channelName().isEmpty() ? QStringLiteral("工作台") : channelName();
    painter.drawText(QRect(40, 18, width() - 80, 40), Qt::AlignLeft | Qt::AlignVCenter, name);
    QFont small = font();
    small.setPixelSize(13);
    painter.setFont(small);
    // Exact matches on the name from channel.ini: a renamed channel gets the welcome card.
    const bool tasks = name == QStringLiteral("任务");
    const bool tools = name == QStringLiteral("工具");
    const QString subtitle = tasks ? QStringLiteral("本周待办 5 项 · 其中 2 项今日到期")
                             : tools ? QStringLiteral("常用造价工具，点击即可打开")
                                     : QStringLiteral("欢迎回来，今天也是顺利的一天");
    painter.drawText(QRect(40, 56, width() - 80, 22), Qt::AlignLeft | Qt::AlignVCenter, subtitle);

    // Cards in one column, as wide as a comfortable read.
    const int left = 40;
    const int cardWidth = qMin(620, width() - 2 * left);
    int top = band + 24;
    QFont title = font();
    title.setPixelSize(15);
    title.setBold(true);
    QFont detail = font();
    detail.setPixelSize(12);
    auto card = [&](const Row &row) {
        const QRect box(left, top, cardWidth, 64);
        // top stays put when a card does not fit, so the later ones are skipped too. The first
        // card ends at 116 + 63 = 179 and needs a height of 203; the fifth needs 507.
        if (box.bottom() > height() - 24)
            return;
        painter.setPen(QColor(0xe3, 0xe6, 0xeb));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(box, 6, 6);
        painter.setPen(QColor(0x33, 0x33, 0x33));
        painter.setFont(title);
        painter.drawText(box.adjusted(18, 10, -110, -32), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromUtf8(row.title));
        painter.setPen(QColor(0x88, 0x88, 0x88));
        painter.setFont(detail);
        painter.drawText(box.adjusted(18, 34, -110, -8), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromUtf8(row.detail));
        const QString state = QString::fromUtf8(row.state);
        if (!state.isEmpty()) {
            // Clear of the text, which stops 110 short of the card's edge; a radius of 12 is half
            // the height and gives round ends.
            const QRect chip(box.right() - 84, box.top() + 20, 66, 24);
            painter.setPen(Qt::NoPen);
            painter.setBrush(stateColour(state));
            painter.drawRoundedRect(chip, 12, 12);
            painter.setPen(Qt::white);
            painter.drawText(chip, Qt::AlignCenter, state);
        }
        top += 76;
    };
    if (tasks) {
        for (const Row &row : TaskRows)
            card(row);
    } else if (tools) {
        for (const Row &row : ToolRows)
            card(row);
    } else {
        card({"今日概览", "暂无新的通知，可在左侧切换频道", ""});
    }
}

// C linkage keeps the exported name unmangled, so it can be looked up as "createFrame". A parent
// that is no widget becomes null, and the caller must then delete the page.
extern "C" Q_DECL_EXPORT QWidget *createFrame(QObject *parent)
{
    return new DemoPage(qobject_cast<QWidget *>(parent));
}
