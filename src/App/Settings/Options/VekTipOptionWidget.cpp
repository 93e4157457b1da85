/*
 * Shows a single check box for a boolean kept under the options registry path. The constructor
 * loads the value and registers the box with VekOptionValues, which onApply later asks whether
 * there is anything to save. Restoring touches the box and leaves writing to the next apply.
 */
#include "App/Settings/Options/VekTipOptionWidget.h"

#include "App/Settings/Options/VekOptionValues.h"
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {
const QString UploadPrivilegeTip = QStringLiteral("UploadPrivilegeTip");
}

VekTipOptionWidget::VekTipOptionWidget(QWidget *parent)
    : QWidget(parent)
{
    QFont font(QStringLiteral("微软雅黑"), 9);
    QFont bold = font;
    bold.setWeight(75);

    auto *title = new QLabel(QStringLiteral("提示设置"), this);
    title->setFont(bold);

    m_pUploadPrivilegeTip = new QCheckBox(QStringLiteral("登陆后若有本地新特权则提醒我同步"), this);
    m_pUploadPrivilegeTip->setFont(font);
    // The last argument is the value used when nothing is stored. It should stay equal to the
    // default given to markBuilt below, or restoring would lead to a different state than a first
    // start.
    m_pUploadPrivilegeTip->setChecked(PlatformRegistry::boolValue(ZelkRegPaths::Options, UploadPrivilegeTip, true));
    VekOptionValues::markBuilt(m_pUploadPrivilegeTip, true);

    auto *description = new QLabel(QStringLiteral("    同步本地已领取但账号里没有的特权,可以永久保留特权"), this);
    description->setFont(font);
    description->setStyleSheet(QStringLiteral("color: #646464;"));

    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(20, 0, 0, 0);
    inner->addWidget(m_pUploadPrivilegeTip);
    inner->addWidget(description);
    inner->addStretch();

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(20, 0, 0, 0);
    page->addWidget(title);
    page->addSpacing(10);
    page->addLayout(inner);
}

void VekTipOptionWidget::onApply()
{
    // An unchanged box causes neither a registry write nor a record.
    if (!VekOptionValues::changed(m_pUploadPrivilegeTip))
        return;
    const bool on = m_pUploadPrivilegeTip->isChecked();
    PlatformRegistry::setBool(ZelkRegPaths::Options, UploadPrivilegeTip, on);
    VekOptionValues::record(QStringLiteral("有新特权提醒同步"), VekOptionValues::onOffText(on));
}

void VekTipOptionWidget::onRestore()
{
    VekOptionValues::restoreDefault(m_pUploadPrivilegeTip);
}
