// The updater window's widgets, as built once; the job's states show them
// and hide them.

#include "Update/VekUpdateMainWindow.h"

#include "Controls/TvClickLabel.h"
#include "Controls/TvCustomDlgTitle.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Update/ZelkUpdateResources.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

namespace {

constexpr int W = VekUpdateMainWindow::PanelWidth;
constexpr int H = VekUpdateMainWindow::PanelHeight;

QString resource(const char *name)
{
    return updateResource(name);
}

QFont boldFont(int pointSize)
{
    return QFont(QStringLiteral("微软雅黑"), pointSize, QFont::Bold);
}

// Each arg() fills the %1 of its own literal before the two rules are joined. The hover rule sets
// just the image, so the text colour from the first rule stays while the mouse is over the button.
QString buttonStyle(const QString &normal, const QString &hover)
{
    return QStringLiteral("QPushButton{border-image:url(%1) -60px 0px no-repeat;color:#01658a}").arg(normal)
           + QStringLiteral("QPushButton:hover{border-image:url(%1) 0px 0px no-repeat;}").arg(hover);
}

} // namespace

QString VekUpdateMainWindow::frameProperty()
{
    return QStringLiteral("VekUpdate_Main_Frame");
}

void VekUpdateMainWindow::buildLayout()
{
    // The panel sits at (1, 31) and leaves one pixel free at the right and the bottom: 1 + 473 + 1
    // = 475 and 31 + 295 + 1 = 327. The frame of paintEvent shows in that margin, so these numbers
    // change together.
    setFixedSize(475, 327);
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::BypassWindowManagerHint);
    QFont windowFont = font();
    windowFont.setFamily(QStringLiteral("微软雅黑"));
    windowFont.setWeight(QFont::Bold);
    setFont(windowFont);
    // With no selector the colour passes to the child widgets too; a label that needs another one
    // sets its own style sheet below.
    setStyleSheet(QStringLiteral("color: #3091F2;"));

    // The window's handle for other programs: they find it by the property
    // and send it 3027 and 3032.
    m_frameWindow = new PlatformMessageReceiver(this);
    m_frameWindow->setProp(frameProperty(), m_frameWindow->handle());
    // The returned bool is dropped because an unknown message leaves 0 in result, and that is what
    // the sender gets.
    m_frameWindow->setHandler([this](const PlatformWindowMessage &message) -> qint64 {
        qint64 result = 0;
        handleWindowMessage(message.message, &result);
        return result;
    });

    auto *central = new QWidget(this);
    setCentralWidget(central);
    m_titleBar = new TvCustomDlgTitle(central);
    m_titleBar->setGeometry(0, 0, width(), 30);
    m_titleBar->setTitleText(QStringLiteral("  TorvanZelk更新"));
    m_titleBar->setSkin(resource("skinbg.png"), resource("close.png"), 1);

    m_contentPanel = new QLabel(central);
    m_contentPanel->setObjectName(QStringLiteral("pid"));
    m_contentPanel->setGeometry(1, 31, W, H);
    // The selector keeps the white on the panel; a bare declaration would pass to the labels
    // inside it. It has to match the object name set above.
    m_contentPanel->setStyleSheet(QStringLiteral("#pid {background-color:white}"));

    const QString grey = QStringLiteral("color: #888888;");
    const QString light = QStringLiteral("color: #c8c8c8; background: transparent");

    m_statusLabel = new QLabel(QStringLiteral("请稍候 ! 正在检查新版本"), m_contentPanel);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setFont(boldFont(10));
    m_statusLabel->setStyleSheet(grey);
    m_statusLabel->move(20, 20);
    // Has to follow setFont, because the size is measured from the text in the label's current
    // font.
    m_statusLabel->adjustSize();

    m_movie = new QMovie(this);
    m_pictureLabel = new QLabel(m_contentPanel);
    m_pictureLabel->setObjectName(QStringLiteral("pictureLabel"));
    m_pictureLabel->setGeometry(W / 2 - 110, H - 200, 220, 160);
    playMovie(resource("checking.gif"));

    m_newVersionLabel = new QLabel(m_contentPanel);
    m_newVersionLabel->setObjectName(QStringLiteral("newVersionLabel"));
    m_newVersionLabel->setFont(boldFont(10));
    m_newVersionLabel->setStyleSheet(grey);
    // A child appears along with its window unless it was hidden explicitly. The status label, the
    // picture and the cancel button are not hidden here, so they make up the first screen.
    m_newVersionLabel->hide();

    m_featureCaptionLabel = new QLabel(m_contentPanel);
    m_featureCaptionLabel->setObjectName(QStringLiteral("featureCaptionLabel"));
    m_featureCaptionLabel->setStyleSheet(grey);
    m_featureCaptionLabel->hide();

    m_featureTextEdit = new QTextEdit(m_contentPanel);
    m_featureTextEdit->setObjectName(QStringLiteral("featureTextEdit"));
    m_featureTextEdit->resize(231, 131);
    m_featureTextEdit->setReadOnly(true);
    m_featureTextEdit->setEnabled(false);
    m_featureTextEdit->setFrameShape(QFrame::NoFrame);
    m_featureTextEdit->setStyleSheet(QStringLiteral("QTextEdit{color: #fc6d69; background: transparent;}"));
    m_featureTextEdit->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{width:8px;border:none;background:transparent;}"
                       "QScrollBar::handle:vertical{background:#BEBEBE;border:none;border-radius:3px;"
                       "max-width:8px;max-height:390px;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"));
    m_featureTextEdit->hide();

    m_currentVersionLabel = new QLabel(m_contentPanel);
    m_currentVersionLabel->setObjectName(QStringLiteral("currentVersionLabel"));
    m_currentVersionLabel->setFont(boldFont(9));
    m_currentVersionLabel->setStyleSheet(light);
    m_currentVersionLabel->hide();

    m_progressLabel = new QLabel(m_contentPanel);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressLabel->setAlignment(Qt::AlignCenter);
    m_progressLabel->setFont(boldFont(9));
    m_progressLabel->setStyleSheet(light);
    // Measures the text with the label's own font, so it must come after setFont.
    placeProgressLabel();
    m_progressLabel->hide();

    m_updateButton = new QPushButton(m_contentPanel);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->resize(200, 34);
    m_updateButton->setStyleSheet(buttonStyle(resource("buttonupdate.png"), resource("buttonupdate-hove.png")));
    m_updateButton->hide();

    m_cancelButton = new QPushButton(QStringLiteral("取消"), m_contentPanel);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setGeometry(W - 125, H - 40, 100, 28);
    m_cancelButton->setStyleSheet(buttonStyle(resource("button.png"), resource("buttonhove.png")));

    m_backgroundLink = new TvClickLabel(m_contentPanel);
    m_backgroundLink->setObjectName(QStringLiteral("backgroundLink"));
    // Shares its corner with the cancel button, which covers x 348 to 448 while the link covers
    // 398 to 458. The link is created later and lies on top, so showing both at once would draw it
    // across the button.
    m_backgroundLink->setGeometry(W - 75, H - 29, 60, 16);
    m_backgroundLink->setAlignment(Qt::AlignCenter);
    m_backgroundLink->setStyleSheet(QStringLiteral("color: #4ab9ff;"));
    m_backgroundLink->setText(QStringLiteral("后台更新"));
    m_backgroundLink->hide();

    // Topmost and in front, as the window of a running update should be.
    raise();
    activateWindow();
}

// The progress line is centred where the window's design puts it, left of
// the "后台更新" link, and as wide and tall as its widest text in its bold
// font: at 220 x 16 a fast download's line lost its ends.
void VekUpdateMainWindow::placeProgressLabel()
{
    const int centre = W / 2 - 65 + 110;
    const int linkLeft = W - 72;
    const QFontMetrics metrics(m_progressLabel->font());
    const int width = qMax(220, metrics.horizontalAdvance(QStringLiteral("下载进度 : 100%  下载速度 : 1023Kb/s")) + 8);
    const int height = qMax(16, metrics.height());
    // With W = 473 the centre is 281 and linkLeft is 401. A label 220 wide starts at 281 - 110 =
    // 171 and stays centred; one 300 wide would start at 131 and run into the link, so it moves
    // left to 401 - 4 - 300 = 97. The outer qMax keeps the start inside the panel even if a very
    // wide font then reaches the link.
    const int left = qMax(4, qMin(centre - width / 2, linkLeft - 4 - width));
    m_progressLabel->setGeometry(left, H - 27 - (height - 16) / 2, width, height);
}

void VekUpdateMainWindow::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(QStringLiteral("#cccccc")));
    // A one pixel pen covers one pixel more than the width and height given, so without the - 1
    // the right and bottom edges would fall outside the window.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

// One QMovie serves all animations: it is stopped, pointed at the new file and started again from
// there.
void VekUpdateMainWindow::playMovie(const QString &name)
{
    m_movie->stop();
    m_movie->setFileName(name);
    m_pictureLabel->setMovie(m_movie);
    m_movie->start();
}

void VekUpdateMainWindow::showPicture(const QString &name)
{
    m_movie->stop();
    m_pictureLabel->clear();
    // Clearing the label only detaches the movie, which the window still owns, so playMovie can
    // use it again. The picture is a style sheet background, and setting the sheet replaces the
    // whole previous one, so a second picture takes the place of the first.
    m_pictureLabel->setStyleSheet(QStringLiteral("background-image:url(%1);").arg(name));
}
