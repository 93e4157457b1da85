/*
 * Paints the band at the top of its window and passes sign-in, sign-out and re-sign-in requests on
 * to the login object. A skin change arrives as a signal, which reloads the picture and schedules
 * a repaint. The login object is fetched anew for each request, and a request does nothing when
 * there is none.
 */
#include "App/VekSysTitleWidget.h"

#include "App/Settings/VekSkins.h"
#include "App/TvDeskWindow.h"
#include "App/VekSkinBackground.h"
#include "Common/login/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QPainter>
#include <QStringList>

VekSysTitleWidget::VekSysTitleWidget(const QString &versionText, QWidget *parent)
    : QWidget(parent), m_versionText(versionText)
{
    TvDeskWindow desk;
    setFixedSize(desk.titleBarSize());
    loadBackground();

    // A skin change repaints the band and the window it belongs to.
    VekSkins *skins = VekSkins::instance();
    connect(skins, &VekSkins::signalCurSkinChanged, this, &VekSysTitleWidget::slotCurSkinChanged);
    if (parent) {
        // The parent is known here only as a QWidget, so its slot is looked up by signature at run
        // time; a parent without that slot yields -1 and stays unconnected.
        const QMetaObject *meta = parent->metaObject();
        const int slot = meta->indexOfSlot("slotCurSkinChanged()");
        if (slot >= 0)
            connect(skins, QMetaMethod::fromSignal(&VekSkins::signalCurSkinChanged), parent, meta->method(slot));
    }
}

void VekSysTitleWidget::loadBackground()
{
    const QString path = currentSkinBackground(QStringLiteral("皮肤背景.png"));
    // When the new picture is missing, the pixmap loaded earlier stays in use; if none was ever
    // loaded, paintEvent draws nothing.
    if (QFileInfo::exists(path))
        m_background.load(path);
}

void VekSysTitleWidget::slotCurSkinChanged()
{
    loadBackground();
    update();
}

void VekSysTitleWidget::paintEvent(QPaintEvent *)
{
    if (m_background.isNull())
        return;
    // The source strip scales with the window: a picture 600 high, a band of 25 and a window of
    // 750 give 600 * 25 / 750 = 20 rows. The inner qMax prevents a division by zero, the outer one
    // an empty strip.
    QPainter painter(this);
    // The band shows the top strip of the picture the window is painted with.
    painter.drawPixmap(rect(), m_background,
                       QRect(0, 0, m_background.width(),
                             qMax(1, m_background.height() * height() / qMax(1, window()->height()))));
}

void VekSysTitleWidget::slotHPLogin()
{
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
        login->login();
}

void VekSysTitleWidget::slotShowLoginForm()
{
    slotShowLoginForm(QString());
}

void VekSysTitleWidget::slotShowLoginForm(const QString &msg)
{
    QString account;
    if (msg.startsWith(QLatin1String("relog-"))) {
        // The account is the text after the last dash: "relog-x-42" gives "42". A bare "relog-"
        // gives an empty account and so takes the ordinary sign-in path below.
        const QStringList parts = msg.split(QLatin1Char('-'));
        if (parts.size() > 1)
            account = parts.last();
    }
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    if (!login)
        return;
    if (account.isEmpty()) {
        if (login->loginState() != VekLoginIntf::NotSignedIn)
            return;
        login->login();
        return;
    }
    login->relogin(account);
}

void VekSysTitleWidget::slotUserOperate(const QString &operation)
{
    if (operation.compare(QLatin1String("logOut"), Qt::CaseInsensitive) == 0) {
        if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
            login->logout();
    } else if (operation.compare(QLatin1String("feedback"), Qt::CaseInsensitive) == 0) {
        slotFeedBack();
    }
}

// The feedback dialog, the channel programs, the skin gallery, the options
// pages and the software-manager badge come with the band's menus and
// dialogs; until then these requests change nothing.
void VekSysTitleWidget::slotFeedBack() {}

void VekSysTitleWidget::slotOnChannelClicked(int) {}

void VekSysTitleWidget::slotShowSkinManager() {}

void VekSysTitleWidget::showOptionsPage(int) {}

void VekSysTitleWidget::setSoftManagerTipNumber(int) {}
