/*
 * Stacks title bar, body and bottom bar in a frameless window and routes their signals. Apply,
 * restore and confirm go to the body, which passes them on to the pages; cancel, close and confirm
 * also end in slots of the dialog. Those slots ask mayClose before they let the dialog go, so a
 * running move of the cloud-disk cache can hold it open.
 */
#include "App/Settings/Options/VekOptionsSettingDialog.h"

#include "App/Settings/Options/VekCloudDiskSettingWidget.h"
#include "App/Settings/Options/VekOptionValues.h"
#include "App/Settings/Options/VekOptionsBottomWidget.h"
#include "App/Settings/Options/VekOptionsSettingBodyWidget.h"
#include "App/Settings/Options/VekOptionsSettingTitleFrame.h"
#include "Base/ZelkConstants.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Controls/TvSkinPaths.h"

#include <QPainter>
#include <QVBoxLayout>

VekOptionsSettingDialog::VekOptionsSettingDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFixedSize(646, 484);
    setWindowTitle(QStringLiteral("系统设置"));

    m_pTitle = new VekOptionsSettingTitleFrame(this);
    m_pBody = new VekOptionsSettingBodyWidget(this);
    m_pBottom = new VekOptionsBottomWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // The one pixel margin keeps the children off the border that paintEvent draws. In height, 484
    // - 2 for the margins - 28 for the title - 415 for the body leaves 39 for the bottom bar.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_pTitle);
    layout->addWidget(m_pBody);
    layout->addWidget(m_pBottom);

    // The order decides who runs first: the pages apply before confirm().
    connect(m_pTitle, &VekOptionsSettingTitleFrame::ClickClose, m_pBody, &VekOptionsSettingBodyWidget::ClickClose);
    connect(m_pBottom, &VekOptionsBottomWidget::Apply, m_pBody, &VekOptionsSettingBodyWidget::sigApply);
    connect(m_pBottom, &VekOptionsBottomWidget::Restore, m_pBody, &VekOptionsSettingBodyWidget::sigRestore);
    connect(m_pBottom, &VekOptionsBottomWidget::Confirm, m_pBody, &VekOptionsSettingBodyWidget::sigConfirm);
    connect(m_pBottom, &VekOptionsBottomWidget::Cancle, this, &VekOptionsSettingDialog::closeOptionDialog);
    connect(m_pTitle, &VekOptionsSettingTitleFrame::ClickClose, this, &VekOptionsSettingDialog::closeOptionDialog);
    connect(m_pBottom, &VekOptionsBottomWidget::Confirm, this, &VekOptionsSettingDialog::confirm);
}

void VekOptionsSettingDialog::showCategory(int page)
{
    m_pBody->slotShowCategor(page);
}

bool VekOptionsSettingDialog::mayClose()
{
    VekCloudDiskSettingWidget *cloudDisk = m_pBody->cloudDiskPage();
    if (cloudDisk->isMoveFinished())
        return true;
    const int answer = TvMessageBox::information(
        this, QStringLiteral("提示"),
        QStringLiteral("正在为您更改云U盘缓存目录，此时关闭会导致更改失败，建议稍等片刻。"),
        VekOptionValues::messageTitleBackground(), skinImagePath(ZelkSkinImages::Close), 2,
        QStringLiteral("等等再说"), QStringLiteral("强制关闭"), TvMessageBox::OkCancel);
    // The answers are reversed from the usual: Cancel stands for the second button, "强制关闭", and is
    // the one that lets the dialog close.
    if (answer != TvMessageBox::Cancel)
        return false; // "等等再说" or the box closed from its title bar
    cloudDisk->slotOnBtnCancelChangeClicked();
    return true;
}

// Calls QDialog::reject by its full name, because the override in this class leads back here and
// would recurse without end.
void VekOptionsSettingDialog::closeOptionDialog()
{
    if (mayClose())
        QDialog::reject();
}

// The pages have already had sigConfirm when this runs. If the user decides to wait, the dialog
// stays open but the settings saved by then are not taken back.
void VekOptionsSettingDialog::confirm()
{
    if (mayClose())
        accept();
}

void VekOptionsSettingDialog::reject()
{
    // Escape and the window's own close.
    closeOptionDialog();
}

void VekOptionsSettingDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // The last pixels inside the window are w - 1 and h - 1, here 645 and 483; a line drawn at w
    // or h would fall outside.
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setPen(QColor(QStringLiteral("#1f2735")));
    painter.drawLine(0, 0, w - 1, 0);
    painter.drawLine(0, 0, 0, h - 1);
    painter.drawLine(w - 1, 0, w - 1, h - 1);
    painter.drawLine(0, h - 1, w - 1, h - 1);
    painter.setPen(QColor(QStringLiteral("#D0D0D0")));
    painter.drawLine(140, 28, 140, h - 39);
    painter.drawLine(1, h - 39, w - 2, h - 39);
}
