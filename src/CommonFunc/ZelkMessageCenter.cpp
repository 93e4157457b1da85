/*
 * Builds a small event popup lazily from static accessors that create a widget on first request
 * and then hand back the same one. Showing runs in a fixed order: window, table, flags, layout,
 * new row, show, then the hide timer. insertMsg can also run on its own, since it asks for the
 * table, which in turn creates the window and the layout. The pointers are shared static state
 * without a lock, and they point to widgets, so use stays on the GUI thread.
 */
#include "CommonFunc/ZelkMessageCenter.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

ZelkMessageCenter *ZelkMessageCenter::m_instance = nullptr;
QWidget *ZelkMessageCenter::m_qWidget = nullptr;
QVBoxLayout *ZelkMessageCenter::m_qvboxLayout = nullptr;
QTableWidget *ZelkMessageCenter::m_tableWidget = nullptr;

ZelkMessageCenter::ZelkMessageCenter() = default;

ZelkMessageCenter::~ZelkMessageCenter() = default;

ZelkMessageCenter *ZelkMessageCenter::getInstance()
{
    if (!m_instance)
        m_instance = new ZelkMessageCenter;
    return m_instance;
}

QWidget *ZelkMessageCenter::getMainWidget()
{
    if (!m_qWidget) {
        m_qWidget = new QWidget;
        m_qWidget->setObjectName(QStringLiteral("ZelkMessageCenter"));
        m_qWidget->setWindowTitle(QStringLiteral("消息中心"));
        m_qWidget->setFixedSize(Width, Height);
        // From the work area's own right and bottom edges, so a panel on the
        // left or top does not push the popup off its corner.
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Example: a work area of 1920 x 1040 at 0,0 puts the popup at x = 1920 - 380 - 20 =
            // 1520 and y = 1040 - 139 - 50 = 851.
            m_qWidget->move(area.x() + area.width() - Width - 20, area.y() + area.height() - Height - 50);
        }
    }
    return m_qWidget;
}

QVBoxLayout *ZelkMessageCenter::getLayout()
{
    if (!m_qvboxLayout)
        m_qvboxLayout = new QVBoxLayout;
    return m_qvboxLayout;
}

QTableWidget *ZelkMessageCenter::getTableWidget()
{
    if (!m_tableWidget) {
        m_tableWidget = new QTableWidget(getMainWidget());
        m_tableWidget->setColumnCount(3);
        m_tableWidget->setHorizontalHeaderLabels(
            {QStringLiteral("时间"), QStringLiteral("类型"), QStringLiteral("事件")});
        // The three widths add up to 341 of the window's 380 pixels; the other 39 are left for
        // layout margins and the frame.
        m_tableWidget->setColumnWidth(0, 143);
        m_tableWidget->setColumnWidth(1, 50);
        m_tableWidget->setColumnWidth(2, 148);
        m_tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
        // Row numbers would take the width the time column needs; 12-pixel
        // text, as in the other small windows, fits a whole time stamp.
        m_tableWidget->verticalHeader()->hide();
        QFont font = m_tableWidget->font();
        font.setPixelSize(12);
        m_tableWidget->setFont(font);
        getLayout()->addWidget(m_tableWidget);
    }
    return m_tableWidget;
}

QString ZelkMessageCenter::getCurrentTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString ZelkMessageCenter::getType(msgType type)
{
    return type == msgError ? QStringLiteral("错误") : QStringLiteral("警告");
}

void ZelkMessageCenter::insertMsg(const QString &text, msgType type)
{
    const QString time = getCurrentTime();
    const QString kind = getType(type);
    QTableWidget *table = getTableWidget();
    // Drops the oldest rows first, so the table stays within MaxRows: with three rows, row 0 goes
    // and the new one becomes row 2.
    while (table->rowCount() >= MaxRows)
        table->removeRow(0);
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem(time));
    table->setItem(row, 1, new QTableWidgetItem(kind));
    table->setItem(row, 2, new QTableWidgetItem(text));
}

void ZelkMessageCenter::postMessageToCenter(const QString &, msgType)
{
}

void ZelkMessageCenter::showMsgCenter(QString)
{
    getInstance();
    QWidget *popup = getMainWidget();
    getTableWidget();
    // Changing the flags of a visible window hides it, so this must come before show().
    popup->setWindowFlags(popup->windowFlags() | Qt::WindowStaysOnTopHint);
    // The window takes over the layout at the first call; later calls find it already set and skip
    // this.
    if (popup->layout() != getLayout())
        popup->setLayout(getLayout());
    insertMsg(QStringLiteral("mc_event"), msgWarning);
    popup->show();
    getInstance()->HideMsgCenter();
}

void ZelkMessageCenter::HideMsgCenter()
{
    QTimer::singleShot(HideAfterMs, this, &ZelkMessageCenter::slotHideMsgCenter);
}

void ZelkMessageCenter::slotHideMsgCenter()
{
    if (m_qWidget)
        m_qWidget->hide();
}
