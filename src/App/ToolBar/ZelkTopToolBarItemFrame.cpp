/*
 * Builds an icon-and-caption tile and decides by its id what a click leads to. A click ends in
 * slotSingleClick, which emits signals, opens the user popup or runs the main menu; the tile
 * switches no channel itself but sends a code for its receivers to act on. The selected look is
 * kept per tile, so a tile that selects itself also emits sigSetFocus, and tiles wired to it
 * return to normal through slotOtherFocus. The shown caption and pictures are derived from m_text
 * and m_iconPath, which stay unchanged.
 */
#include "App/ToolBar/ZelkTopToolBarItemFrame.h"

#include "Base/TvBaseUtils.h"
#include "Base/ZelkConstants.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "App/MainMenu/ZelkMainWindowCommon.h"
#include "App/UserCard/ZelkUserInfoWidget.h"
#include "Controls/ZelkHoverState.h"

#include <QCursor>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPixmap>

const QString ZelkTopToolBarItemFrame::RecordModule = QStringLiteral("全屏工具条");

namespace {

const QColor CaptionColour(QStringLiteral("#FFFFFF"));
const QColor SelectedCaptionColour(QStringLiteral("#75CEFF"));

// One font for every tile, made once.
const QFont &tileFont()
{
    static const QFont font(QStringLiteral("Microsoft YaHei"), 9);
    return font;
}

} // namespace

QString ZelkTopToolBarItemFrame::iconFile(const QString &fileName)
{
    return exeDirWithDelimiter() + ZelkToolBarIcons::Folder + fileName;
}

ZelkTopToolBarItemFrame::ZelkTopToolBarItemFrame(int id, const QString &text, const QString &iconPath,
                                                 QWidget *parent)
    : TvClickLabel(parent), m_id(id), m_text(text), m_iconPath(iconPath)
{
    // The tile measures its caption with the caption's own font.
    setFont(tileFont());
    setFixedWidth(widthFor(m_text));
    // Colours with alpha are written rgba(): Qt drops an rgb() with four values.
    setStyleSheet(QStringLiteral("ZelkTopToolBarItemFrame:hover {background-color: rgba(255, 255, 255, 100);}"
                                 "ZelkTopToolBarItemFrame:pressed {background-color: rgba(255, 255, 255, 100);}"));

    m_iconLabel = new TvClickLabel(this);
    m_iconLabel->setPixmap(QPixmap(m_iconPath));
    m_captionLabel = new TvClickLabel(this);
    m_captionLabel->setText(m_text);
    m_captionLabel->setTextColor(CaptionColour);
    m_captionLabel->setFont(tileFont());
    // A click anywhere on the tile is one click of the tile: a label would
    // report it and then pass it on to the tile, which reports it again.
    for (QWidget *label : {static_cast<QWidget *>(m_iconLabel), static_cast<QWidget *>(m_captionLabel)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setFixedSize(1, 24);
    m_divider->setStyleSheet(QStringLiteral("border: 1px solid rgba(255, 255, 255, 30);"));

    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(5);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addStretch();
    m_layout->addWidget(m_iconLabel);
    m_layout->addWidget(m_captionLabel);
    m_layout->addStretch();
    m_layout->addWidget(m_divider);

    connect(m_iconLabel, &TvClickLabel::clicked, this, &ZelkTopToolBarItemFrame::slotSingleClick);
    connect(m_captionLabel, &TvClickLabel::clicked, this, &ZelkTopToolBarItemFrame::slotSingleClick);
    connect(this, &TvClickLabel::clicked, this, &ZelkTopToolBarItemFrame::slotSingleClick);
    for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(m_iconLabel),
                       static_cast<QWidget *>(m_captionLabel)})
        w->setCursor(Qt::ArrowCursor);

    if (m_id == UserItem) {
        // Has no parent, so the destructor deletes it. For other ids the pointer stays null, which
        // delete and slotShowUserInfoWidget both allow for.
        m_userPopup = new ZelkUserInfoWidget;
        m_userPopup->setWindowFlags(Qt::Popup);
        m_userPopup->setFocusPolicy(Qt::ClickFocus);
        m_userPopup->hide();
        ZelkHoverState::settleWhenHidden(m_userPopup, this);
    }
}

ZelkTopToolBarItemFrame::~ZelkTopToolBarItemFrame()
{
    delete m_userPopup;
}

// The 40 px beyond the text are what the icon, the gaps and the divider have to fit in: a caption
// 25 px wide gives a 65 px tile.
int ZelkTopToolBarItemFrame::widthFor(const QString &text) const
{
    return fontMetrics().horizontalAdvance(text) + 40;
}

QString ZelkTopToolBarItemFrame::shownText() const
{
    return m_captionLabel->text();
}

// The picture's name is derived from the normal one: dir/a.png becomes dir/Focus_a.png. Other
// tiles keep their look, so the caller has to emit sigSetFocus as well.
void ZelkTopToolBarItemFrame::showSelected()
{
    const QFileInfo icon(m_iconPath);
    m_iconLabel->setPixmap(QPixmap(icon.path() + QStringLiteral("/Focus_") + icon.fileName()));
    m_captionLabel->setTextColor(SelectedCaptionColour);
}

void ZelkTopToolBarItemFrame::slotOtherFocus()
{
    m_iconLabel->setPixmap(QPixmap(m_iconPath));
    m_captionLabel->setTextColor(CaptionColour);
    // Paints at once instead of waiting for the event loop, so the old selection is gone before
    // the clicked tile sends its switch code.
    repaint();
}

void ZelkTopToolBarItemFrame::slotChangeChannelTipNum(int id, int num)
{
    if (id != m_id)
        return;
    // Built from m_text each time, so counts replace each other: X with 3 shows X(3), then 5 shows
    // X(5), and 0 shows plain X. The width follows the text.
    const QString shown = num != 0 ? m_text + QStringLiteral("(%1)").arg(num) : m_text;
    m_captionLabel->setText(shown);
    setFixedWidth(widthFor(shown));
}

QPoint ZelkTopToolBarItemFrame::belowTile() const
{
    // For a tile 25 px high this is local y 24, its last row, so popup and menu are placed to
    // overlap the tile by one row and leave no gap.
    return mapToGlobal(QPoint(0, height() - 1));
}

// Uses the cursor position at the time of the call, not that of the click event, so a clicked
// signal emitted from code, as in selectZelkItem, goes through the same test.
void ZelkTopToolBarItemFrame::slotSingleClick()
{
    // The lowest pixel row of the tile does not click.
    if (mapFromGlobal(QCursor::pos()).y() == geometry().bottom())
        return;

    switch (m_id) {
    case UserItem:
        ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("全屏工具条点击个人信息"), RecordModule, QString());
        slotShowUserInfoWidget();
        break;
    case ProjectBoardItem:
    case TaskItem:
    case ToolsItem:
    case CloudDocItem:
    case ServiceItem: {
        // Indexed by id: 1 gives entry 0, 5 gives entry 4. The order must match the enum, whose
        // values 1 to 5 must stay consecutive.
        static const QString operations[] = {QStringLiteral("全屏工具条点击项目看板"), QStringLiteral("全屏工具条点击任务"),
                                             QStringLiteral("全屏工具条点击工具"), QStringLiteral("全屏工具条点击云文档"),
                                             QStringLiteral("全屏工具条点击服务")};
        ZelkUserDataLogUtils::uploadTraceInfo(operations[m_id - ProjectBoardItem], RecordModule, QString());
        emit sigSetIsToolBarStay(true);
        emit sigChangeChannl(m_id);
        break;
    }
    case DesktopItem:
        ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("全屏工具条点击桌面"), RecordModule, QString());
        emit sigSetIsToolBarStay(false);
        emit sigSetFocus();
        showSelected();
        // The ids 6 and 7 are not sent as they are: this tile sends -2 and the Zelk tile 0, while
        // 1 to 5 go out unchanged.
        emit sigChangeChannl(DesktopCode);
        break;
    case ZelkItem:
        ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("全屏工具条点击Zelk"), RecordModule, QString());
        emit sigSetIsToolBarStay(true);
        emit sigSetFocus();
        showSelected();
        emit sigChangeChannl(ShowMainWindowCode);
        break;
    case SkinItem:
        emit sigChangeChannl(SkinCode);
        break;
    case MainMenuItem: {
        ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("全屏工具条点击设置"), RecordModule, QString());
        if (QMenu *menu = ZelkMainWindowCommon::instance()->createMainMenu(this)) {
            // exec() returns only when the menu has closed, so the call after it does not run
            // while the menu is open.
            menu->exec(belowTile());
            ZelkHoverState::settle(this);
        }
        break;
    }
    default:
        break;
    }
}

void ZelkTopToolBarItemFrame::slotShowUserInfoWidget()
{
    if (!m_userPopup)
        return;
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    const int state = login ? login->loginState() : VekLoginIntf::NotSignedIn;
    VekLoginRecord user;
    VekLoginLibrary::copyCurrentUser(&user);
    const QString text = login ? login->firstText : QString();
    // Moved and filled before it is shown, so it opens in place with the data of this moment.
    // Without a login object the state is NotSignedIn and the text empty.
    m_userPopup->move(belowTile());
    m_userPopup->setUserInfo(user, text, state);
    m_userPopup->show();
    m_userPopup->raise();
}
