/*
 * Builds a frameless, fixed-size dialog that shows the version and file time of the installed
 * program. The constructor lays out the controls, adds the title band and fills in the version;
 * startUpdateCheck then asks a shared checker, whose signal brings up an animated mark and a link
 * beside the version number. Clicking that link starts the updater. With no window frame, the
 * dialog handles dragging itself and paints its own border.
 */
#include "App/About/ZelkVersionWidget.h"

#include "App/Update/ZelkForUpdateThread.h"
#include "App/Update/ZelkUpdateDialog.h"
#include "App/Update/ZelkUpdaterLauncher.h"
#include "App/About/ZelkVersionTitle.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/ZelkVersionUtils.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Controls/TvClickLabel.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformPaths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPushButton>

namespace {

const QString CaptionStyle = QStringLiteral("color: #666666;");
const QString ValueStyle = QStringLiteral("QLabel {color: #666666;}");

// Fixes the width to the text as drawn in the label's current font, so it has to run after text
// and style are set. Callers then place the next control at x() + width().
void fitToText(QLabel *label)
{
    label->setFixedWidth(label->fontMetrics().horizontalAdvance(label->text()));
}

} // namespace

// The order matters: buildForm creates the controls that the rest styles, and the captions are
// fitted before fillVersion, which places the values at the captions' right edges.
ZelkVersionWidget::ZelkVersionWidget(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFont(QFont(QStringLiteral("微软雅黑"), 10));
    setObjectName(QStringLiteral("pid"));
    setStyleSheet(QStringLiteral("#pid {background-color:white}"));
    buildForm();

    m_title = new ZelkVersionTitle(this);
    m_versionCaption->setStyleSheet(CaptionStyle);
    m_releaseCaption->setStyleSheet(CaptionStyle);
    m_version->setStyleSheet(ValueStyle);
    m_releaseTime->setStyleSheet(ValueStyle);
    fitToText(m_versionCaption);
    fitToText(m_releaseCaption);
    fillVersion();

    m_ok->setStyleSheet(QStringLiteral("QPushButton {border-radius:3px;color:#ffffff;background: rgb(48,145,242);}"
                                       "QPushButton:hover {background: rgb(31,136,242);}"));
    m_updateLink->setFont(font());
    m_updateLink->setStyleSheet(QStringLiteral("QLabel {color: #3091f2;}"));
    m_updateLink->setText(QStringLiteral("去更新"));
    m_updateLink->setTextColor(QColor(QStringLiteral("#53a4ee")));
    m_updateLink->setHoverColor(QColor(QStringLiteral("#75bbfc")));
    m_updateLink->hide();

    connect(m_updateLink, &TvClickLabel::clicked, this, &ZelkVersionWidget::slotCheckUpdate);
    connect(m_title, &ZelkVersionTitle::sigCloseClicked, this, &ZelkVersionWidget::slotClose);
    connect(m_ok, &QPushButton::clicked, this, &ZelkVersionWidget::slotClose);
    // Replaces the looser minimum and maximum sizes set in buildForm, so the box cannot be
    // resized.
    setFixedSize(400, 300);
}

void ZelkVersionWidget::buildForm()
{
    // The form's own title is "Form"; task switchers show this one.
    setWindowTitle(QStringLiteral("关于TorvanZelk"));
    resize(400, 300);
    setMinimumSize(300, 300);
    setMaximumSize(400, 383);
    m_versionCaption = new QLabel(tr("软件版本："), this);
    m_versionCaption->setGeometry(60, 130, 80, 22);
    m_version = new QLabel(tr("1.0.0.0"), this);
    m_version->setGeometry(140, 130, 120, 22);
    m_releaseCaption = new QLabel(tr("发布时间："), this);
    m_releaseCaption->setGeometry(60, 170, 80, 22);
    m_releaseTime = new QLabel(tr("1.0.0.0"), this);
    m_releaseTime->setGeometry(140, 170, 200, 22);
    m_updateLink = new TvClickLabel(this);
    m_updateLink->setText(tr("检查更新"));
    m_updateLink->setGeometry(280, 130, 60, 22);
    m_ok = new QPushButton(tr("确定"), this);
    m_ok->setGeometry(290, 252, 90, 30);
}

// When the program file does not exist, both values keep their placeholder text from buildForm and
// m_newVersion stays null, which slotHasNewUpdateVersion tests for.
void ZelkVersionWidget::fillVersion()
{
    const QString program
        = PlatformNames::nativePath(PlatformPaths::applicationDir() + QStringLiteral("/../Bin/Zelk.exe"));
    const QFileInfo file(program);
    if (!file.exists())
        return;
    m_version->setText(fileVersionNumber(file.absoluteFilePath()));
    // The release time shown is the file's modification time, not a value stored inside the
    // program.
    m_releaseTime->setText(file.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    fitToText(m_version);
    m_version->move(m_versionCaption->x() + m_versionCaption->width(), m_versionCaption->y());
    m_releaseTime->move(m_releaseCaption->x() + m_releaseCaption->width(), m_releaseCaption->y());

    m_newVersion = new QLabel(this);
    m_newVersion->setFixedSize(22, 14);
    m_newVersionMovie = new QMovie(QStringLiteral(":/Resources/Resources/newVer.gif"), QByteArray(), this);
    m_newVersion->setMovie(m_newVersionMovie);
    m_newVersion->hide();
    // The animation rests while its label is hidden; slotHasNewUpdateVersion starts it.
    m_newVersionMovie->stop();
}

void ZelkVersionWidget::startUpdateCheck()
{
    ZelkForUpdateThread *check = ZelkForUpdateThread::instance();
    // Connected before start() so that an early answer is not missed, and queued so that the slot
    // runs in this widget's thread, where its controls may be touched.
    connect(check, &ZelkForUpdateThread::sigCheckedNew, this, &ZelkVersionWidget::slotHasNewUpdateVersion,
            Qt::QueuedConnection);
    check->start();
}

void ZelkVersionWidget::slotClose()
{
    accept();
}

void ZelkVersionWidget::slotCheckUpdate()
{
    // The launcher writes the usage record and the diagnostic line of a
    // missing updater; a box with the launcher's own reason tells the user,
    // as the prompt does, and the about box stays open.
    ZelkUpdateDialog::openUpdateApp(this, QStringLiteral("-ShowWizardStart"));
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("启动更新"));
}

// Places the mark above the right end of the version number and the link to the right of the mark.
// With the version at y 130 and a mark 14 high, the mark sits at y 116; the link starts 22 + 5
// pixels after the mark's left edge and shares the version's y.
void ZelkVersionWidget::slotHasNewUpdateVersion()
{
    if (!m_newVersion)
        return;
    m_newVersion->move(m_version->x() + m_version->width(), m_version->y() - m_newVersion->height());
    m_newVersion->show();
    m_newVersionMovie->start();
    m_updateLink->move(m_newVersion->x() + m_newVersion->width() + 5, m_version->y());
    m_updateLink->show();
}

void ZelkVersionWidget::mousePressEvent(QMouseEvent *event)
{
    // Only the title band drags the box.
    if (event->button() == Qt::LeftButton && m_title->geometry().contains(event->pos())) {
        m_dragging = true;
        // Remembers where inside the box it was grabbed. A box at (100, 100) pressed at screen
        // point (150, 110) stores (50, 10); moving the pointer to (170, 130) then puts the box at
        // (120, 120).
        m_pressPosition = event->globalPos() - pos();
    }
    QDialog::mousePressEvent(event);
}

void ZelkVersionWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void ZelkVersionWidget::mouseMoveEvent(QMouseEvent *event)
{
    // The button state is tested as well as the flag, so a release that never reached this widget
    // does not leave the box stuck to the pointer.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPos() - m_pressPosition);
    QDialog::mouseMoveEvent(event);
}

void ZelkVersionWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setPen(QColor(QStringLiteral("#cccccc")));
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size, so
    // it is shrunk by one to keep them inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QColor(QStringLiteral("#4ab9ff")));
    // Tied to the OK button: with its top at 252 the separator is drawn at 242.
    const int y = m_ok->y() - 10;
    painter.drawLine(0, y, width(), y);
    QDialog::paintEvent(event);
}
