/*
 * Builds a small frameless window of fixed size that shows an update's texts and ends as accepted
 * or rejected. The constructor prepares the resources and lays out a title bar above two columns,
 * picture and badge on the left, headline, body and button on the right. Setting the body text
 * fires the slot that spaces its paragraphs, so that connection has to exist first. The window
 * draws its own border in the one-pixel margin the layout leaves free.
 */
#include "Update/ZelkUpdateInfoDialog.h"

#include "Controls/TvCustomDlgTitle.h"
#include "Update/ZelkUpdateResources.h"
#include "Update/ZelkUpdateUtils.h"

#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Sized in pixels rather than points, so the text keeps its proportion to the fixed pixel sizes of
// the widgets whatever the screen's DPI setting.
QFont dialogFont(int weight, int pixelSize)
{
    QFont font(QStringLiteral("微软雅黑"));
    font.setWeight(weight);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

ZelkUpdateInfoDialog::ZelkUpdateInfoDialog(const QString &badgeText, const QString &headline, const QString &body,
                                           QWidget *parent)
    : QDialog(parent)
    , m_badgeText(badgeText)
    , m_headline(headline)
    , m_body(body)
{
    // Comes before the layout, which loads its pictures from ":/Resource" paths; a picture that
    // cannot be found loads as an empty pixmap without an error.
    initUpdateResources();
    buildLayout();
}

void ZelkUpdateInfoDialog::moveToAvailableBottomRight()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Uses x + width because QRect::right() is one pixel less. An area of 1920 x 1040 at 0,0 puts
    // the 445 x 250 dialog at 1475,790.
    move(area.x() + area.width() - width(), area.y() + area.height() - height());
}

void ZelkUpdateInfoDialog::buildLayout()
{
    setFixedSize(445, 250);
    // Added to the flags QDialog already has. On X11 the bypass hint keeps the window manager out,
    // so the dialog gets no frame from it and stays where it is moved.
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::BypassWindowManagerHint);
    setStyleSheet(QStringLiteral("background-color: white;"));

    m_titleBar = new TvCustomDlgTitle(this);
    m_titleBar->setTitleText(QStringLiteral("TorvanZelk更新"));
    // The user's current skin is used only if its file still exists; otherwise the built-in
    // background stands in.
    QString skin = currentSkinFile();
    if (skin.isEmpty() || !QFileInfo(skin).exists())
        skin = QStringLiteral(":/Resource/Resource/skinbg.jpg");
    m_titleBar->setSkin(skin, QStringLiteral(":/Resource/Resource/close.png"), 1);
    m_titleBar->setTitleIcon(QPixmap(QStringLiteral(":/Resource/Resource/logo.png")));
    connect(m_titleBar, &TvCustomDlgTitle::signalClickClose, this, &QDialog::reject);

    auto *frame = new QFrame(this);
    frame->setStyleSheet(QStringLiteral("QFrame{background-color: white;}"));
    auto *columns = new QHBoxLayout(frame);
    columns->setContentsMargins(6, 6, 6, 6);
    columns->setSpacing(6);

    auto *left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    auto *picture = new QLabel(frame);
    const QPixmap info(QStringLiteral(":/Resource/Resource/Info.png"));
    picture->setPixmap(info);
    picture->setFixedSize(info.size());
    auto *badge = new QLabel(m_badgeText, frame);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(dialogFont(QFont::Normal, 14));
    badge->setStyleSheet(QStringLiteral("QLabel{color: #333333;}"));
    left->addWidget(picture);
    left->addWidget(badge);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 20);
    auto *headlineLabel = new QLabel(m_headline, frame);
    headlineLabel->setFont(dialogFont(QFont::Bold, 14));
    headlineLabel->setStyleSheet(QStringLiteral("QLabel{color: #888888;}"));
    m_bodyText = new QTextEdit(frame);
    m_bodyText->setReadOnly(true);
    // Read-only text could still be selected with the mouse; disabled, the widget takes no mouse
    // or keyboard input and acts as a plain label.
    m_bodyText->setEnabled(false);
    m_bodyText->setFont(dialogFont(QFont::Normal, 12));
    m_bodyText->setStyleSheet(QStringLiteral("QTextEdit{color: #fc6d69; border: 0px}"));
    m_bodyText->setFixedSize(257, 97);
    auto *updateButton = new QPushButton(frame);
    updateButton->setFixedSize(257, 35);
    updateButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(:/Resource/Resource/btnUpdate.png);}"
                       "QPushButton:Hover{border-image: url(:/Resource/Resource/btnUpdateOn.png);}"));
    connect(updateButton, &QPushButton::clicked, this, &QDialog::accept);
    right->addWidget(headlineLabel);
    right->addWidget(m_bodyText);
    right->addWidget(updateButton);

    columns->addLayout(left);
    columns->addLayout(right);

    auto *outer = new QVBoxLayout(this);
    // This one-pixel margin is where the border from paintEvent shows: child widgets are painted
    // over their parent and would cover it.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    outer->addWidget(m_titleBar);
    outer->addWidget(frame);

    // Connected before the text is set, so the spacing applies from the start.
    connect(m_bodyText, &QTextEdit::textChanged, this, &ZelkUpdateInfoDialog::slotUpdateInfo);
    m_bodyText->setText(m_body);
}

void ZelkUpdateInfoDialog::slotUpdateInfo()
{
    QTextDocument *document = m_bodyText->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat current = block.blockFormat();
        // Ends the recursion: setBlockFormat triggers this slot again before the loop goes on, and
        // blocks already done are skipped. The numbers here must equal those set below, or each
        // pass would change the block again without end.
        if (current.topMargin() == 1 && current.bottomMargin() == 7)
            continue;
        // Starts from the block's own format because setBlockFormat replaces the whole format; a
        // fresh one would lose settings such as alignment.
        QTextBlockFormat format = current;
        format.setTopMargin(1);
        format.setBottomMargin(7);
        QTextCursor cursor(block);
        cursor.setBlockFormat(format);
    }
}

void ZelkUpdateInfoDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::black);
    // A one-pixel outline covers one column and row more than the size given, so 444 x 249 reaches
    // exactly the last pixels of the 445 x 250 window.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}
