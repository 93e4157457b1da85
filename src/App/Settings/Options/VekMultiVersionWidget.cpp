/*
 * Shows the stored multi-version choices as three check boxes and one group of three radio
 * buttons, and writes them back on request. The constructor reads the registry once and marks each
 * button with its default and its initial state through VekOptionValues. Applying compares against
 * those marks and writes and records only what differs; restoring moves the buttons to their
 * defaults and leaves the registry alone until the next apply. The radio buttons together stand
 * for the single number OpenType.
 */
#include "App/Settings/Options/VekMultiVersionWidget.h"

#include "App/Settings/Options/VekOptionValues.h"
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Registry value names used for both reading and writing. Renaming one cuts the page off from
// choices already stored under the old name.
const QString PromptNoMatchVersion = QStringLiteral("PromptNoMatchVersion");
const QString PromptSameVersion = QStringLiteral("PromptSameVersion");
const QString ShowOpenSameVerFileMsgTip = QStringLiteral("ShowOpenSameVerFileMsgTip");
const QString OpenType = QStringLiteral("OpenType");

// These numbers are what OpenType holds in the registry, so renumbering them would change the
// meaning of stored choices.
enum { SameVersionFirst = 1, HighestVersion = 2, ChooseVersion = 3 };

// Creates a button with its stored state and, separately, its default: a check box stored as off
// with default true opens unchecked and is checked by a restore.
template<typename Button>
Button *option(const QString &text, bool checked, bool defaultSetting, const QFont &font, QWidget *parent)
{
    auto *button = new Button(text, parent);
    button->setFont(font);
    button->setChecked(checked);
    // Must follow setChecked, because markBuilt takes the current state as the one that changed()
    // compares with.
    VekOptionValues::markBuilt(button, defaultSetting);
    return button;
}

QLabel *label(const QString &text, const QFont &font, const QString &style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

} // namespace

// Reduces whatever is stored to one of the three known choices, so the constructor can rely on
// exactly one radio button being checked. A missing value gives 1, the number 2 gives 2, the text
// " 1 " gives 1, and 0, 7 or "abc" give 3.
int VekMultiVersionWidget::storedOpenType()
{
    const QVariant stored = PlatformRegistry::value(ZelkRegPaths::Options, OpenType);
    if (!stored.isValid())
        return SameVersionFirst;
    bool ok = false;
    // An unsigned value is taken directly; other types are read as trimmed text. ok is set only on
    // the text path.
    const int value = stored.type() == QVariant::UInt ? int(stored.toUInt()) : stored.toString().trimmed().toInt(&ok);
    // The type is tested again because ok stays false for an unsigned value, which would otherwise
    // end up as ChooseVersion.
    if (stored.type() != QVariant::UInt && !ok)
        return ChooseVersion;
    return value == SameVersionFirst || value == HighestVersion ? value : ChooseVersion;
}

VekMultiVersionWidget::VekMultiVersionWidget(QWidget *parent)
    : QWidget(parent)
{
    QFont font(QStringLiteral("微软雅黑"), 9);
    QFont bold = font;
    bold.setWeight(75);
    const QString &key = ZelkRegPaths::Options;
    const QString gray = QStringLiteral("color: gray");

    auto *title = label(QStringLiteral("软件多版本设置"), bold, QString(), this);

    m_pPromptNoMatchVersion = option<QCheckBox>(QStringLiteral("双击打开文件前检查所需软件版本，缺失则提醒安装"),
                                                PlatformRegistry::boolValue(key, PromptNoMatchVersion, true),
                                                true, font, this);
    auto *description = label(QStringLiteral("    预防当前安装的软件版本太低，或地区不符打不开文件的情况"), font, gray, this);
    m_pPromptSameVersion = option<QCheckBox>(QStringLiteral("高版本软件打开低版本文件时，智能提醒我安装低版本软件"),
                                             PlatformRegistry::boolValue(key, PromptSameVersion, true), true,
                                             font, this);
    auto *strategy = label(QStringLiteral("当多个版本都能打开目标文件时，采用如下策略："), font, QString(), this);

    // Read once so that the three comparisons below agree. The radio buttons share this parent and
    // are therefore mutually exclusive; checking a second one would uncheck the first after its
    // state had been marked.
    const int openType = storedOpenType();
    // Of the three, only this one has the default true, matching what storedOpenType returns for a
    // missing value.
    m_pSameVersionFirst = option<QRadioButton>(QStringLiteral("优先使用同版本软件，没有则使用最高版本（咨询公司推荐选择）"),
                                               openType == SameVersionFirst, true, font, this);
    m_pHighestVersion = option<QRadioButton>(QStringLiteral("直接使用最高版本"), openType == HighestVersion, false,
                                             font, this);
    m_pChooseVersion = option<QRadioButton>(QStringLiteral("弹出版本选择窗口，让我选择用哪个版本打开"),
                                            openType == ChooseVersion, false, font, this);

    m_pShowOpenSameVerFileMsgTip = option<QCheckBox>(QStringLiteral("使用相同版本打开工程文件时提示我"),
                                                     PlatformRegistry::boolValue(key, ShowOpenSameVerFileMsgTip, true),
                                                     true, font, this);
    auto *note = label(QStringLiteral("    只有安装多于1个版本时才会提示,目前支持:Pelt4"), font, gray, this);

    // The order on screen comes from the calls below, not from the order of creation: the check
    // box created last stands above the radio buttons.
    auto *inner = new QVBoxLayout;
    // With no automatic spacing, the gaps are exactly those added below: 6 pixels within a group
    // and 20 between groups.
    inner->setSpacing(0);
    inner->setContentsMargins(20, 0, 0, 0);
    inner->addWidget(m_pPromptNoMatchVersion);
    inner->addSpacing(6);
    inner->addWidget(description);
    inner->addSpacing(20);
    inner->addWidget(m_pPromptSameVersion);
    inner->addSpacing(20);
    inner->addWidget(m_pShowOpenSameVerFileMsgTip);
    inner->addSpacing(6);
    inner->addWidget(note);
    inner->addSpacing(20);
    inner->addWidget(strategy);
    inner->addSpacing(6);
    inner->addWidget(m_pSameVersionFirst);
    inner->addSpacing(6);
    inner->addWidget(m_pHighestVersion);
    inner->addSpacing(6);
    inner->addWidget(m_pChooseVersion);

    auto *page = new QVBoxLayout(this);
    // Adds to the inner layout's own left margin: the title starts at 20 pixels, the options at 20
    // + 20 = 40.
    page->setContentsMargins(20, 0, 0, 0);
    page->addWidget(title);
    page->addLayout(inner);
    page->addSpacing(10);
    // Takes up spare height so that the controls stay together at the top.
    page->addStretch();
}

// Handles each setting on its own; an unchanged one causes neither a registry write nor a usage
// record.
void VekMultiVersionWidget::slotApplySettings()
{
    using VekOptionValues::changed;
    using VekOptionValues::onOffText;
    using VekOptionValues::record;
    const QString &key = ZelkRegPaths::Options;

    if (changed(m_pPromptNoMatchVersion)) {
        PlatformRegistry::setBool(key, PromptNoMatchVersion, m_pPromptNoMatchVersion->isChecked());
        record(QStringLiteral("双击文件缺失提醒"), onOffText(m_pPromptNoMatchVersion->isChecked()));
    }
    if (changed(m_pPromptSameVersion)) {
        PlatformRegistry::setBool(key, PromptSameVersion, m_pPromptSameVersion->isChecked());
        record(QStringLiteral("高版本打开低版本提醒"), onOffText(m_pPromptSameVersion->isChecked()));
    }
    // Moving the choice changes two buttons, the old one and the new one, but all three stand for
    // one value, so it is written and recorded once. Going from 1 to 2 stores 2 and records
    // "最高版本".
    if (changed(m_pSameVersionFirst) || changed(m_pHighestVersion) || changed(m_pChooseVersion)) {
        // The starting value stands for the third button and is kept when neither of the other two
        // is checked.
        int value = ChooseVersion;
        QString text = QStringLiteral("弹出选择窗口");
        if (m_pHighestVersion->isChecked()) {
            value = HighestVersion;
            text = QStringLiteral("最高版本");
        } else if (m_pSameVersionFirst->isChecked()) {
            value = SameVersionFirst;
            text = QStringLiteral("相同版本");
        }
        PlatformRegistry::setDWord(key, OpenType, quint32(value));
        record(QStringLiteral("多个版本能打开时策略"), text);
    }
    if (changed(m_pShowOpenSameVerFileMsgTip)) {
        PlatformRegistry::setBool(key, ShowOpenSameVerFileMsgTip, m_pShowOpenSameVerFileMsgTip->isChecked());
        record(QStringLiteral("相同版本打开工程提醒"), onOffText(m_pShowOpenSameVerFileMsgTip->isChecked()));
    }
}

// Changes only the controls. A box built unchecked from a stored false becomes checked, differs
// from its initial state and is therefore written by the next slotApplySettings.
void VekMultiVersionWidget::slotRestoreSettings()
{
    // Unchecking the checked button of an exclusive group has no effect, so the selection moves
    // when m_pSameVersionFirst is checked; this makes the order of the list unimportant.
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             m_pPromptNoMatchVersion, m_pPromptSameVersion, m_pHighestVersion, m_pSameVersionFirst, m_pChooseVersion,
             m_pShowOpenSameVerFileMsgTip})
        VekOptionValues::restoreDefault(button);
}
