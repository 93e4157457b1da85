/*
 * Builds the six settings pages in one scrolling column beside a list of category labels, and
 * keeps the two in step. The signals sigApply and sigConfirm fan out from here to the saving slots
 * of the pages, sigRestore to their resetting slots. A click on a label leads to optionChange,
 * which moves the scroll bar; a move of the scroll bar leads to scrollBar, which picks a label and
 * highlights it through select. Both directions work on m_categories, so its order and its stored
 * heights have to follow the layout of the column.
 */
#include "App/Settings/Options/VekOptionsSettingBodyWidget.h"

#include "App/Settings/Options/VekCloudDiskSettingWidget.h"
#include "App/Settings/Options/VekCommonOptionWidget.h"
#include "App/Settings/Options/VekMultiVersionWidget.h"
#include "App/Settings/Options/VekOptionsClickLabel.h"
#include "App/Settings/Options/VekProxyOptionWidget.h"
#include "App/Settings/Options/VekTipOptionWidget.h"
#include "App/Settings/Options/VekTrainOptionWidget.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
const QString SelectedStyle = QStringLiteral("color:#000000;background-color:#c1c1c1");
const QString PlainStyle = QStringLiteral("color:#000000;");
// The content layout's spacing between pages.
constexpr int PageSpacing = 20;
} // namespace

VekOptionsSettingBodyWidget::VekOptionsSettingBodyWidget(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(644, 415);
    m_pScrollArea = new QScrollArea(this);
    m_pScrollArea->setStyleSheet(QStringLiteral("background-color: #FFFFFF"));
    m_pContent = new QWidget(m_pScrollArea);

    m_pCommon = new VekCommonOptionWidget(m_pContent);
    m_pTrain = new VekTrainOptionWidget(m_pContent);
    m_pTip = new VekTipOptionWidget(m_pContent);
    // Training first on apply; its restore waits for the next turn of the
    // event loop, after the other pages.
    connect(this, &VekOptionsSettingBodyWidget::sigApply, m_pTrain, &VekTrainOptionWidget::onSave);
    // Connected before the other pages' saving slots, and direct connections run in the order they
    // were made, so training saves first on confirm as well.
    connect(this, &VekOptionsSettingBodyWidget::sigConfirm, m_pTrain, &VekTrainOptionWidget::onSave);
    connect(this, &VekOptionsSettingBodyWidget::sigRestore, m_pTrain, &VekTrainOptionWidget::onReset,
            Qt::QueuedConnection);
    m_pProxy = new VekProxyOptionWidget(m_pContent);
    m_pMultiVersion = new VekMultiVersionWidget(m_pContent);
    m_pCloudDisk = new VekCloudDiskSettingWidget(m_pContent);

    // The order must match the texts below: label i is paired with pages.at(i), and optionChange
    // adds up the heights in this order. A new page needs an entry in both lists at the same
    // position.
    const QList<QWidget *> pages = {m_pCommon, m_pTrain, m_pProxy, m_pMultiVersion, m_pTip, m_pCloudDisk};
    auto *content = new QVBoxLayout(m_pContent);
    content->setSpacing(PageSpacing);
    content->setContentsMargins(10, 15, 0, 0);
    for (QWidget *page : pages)
        content->addWidget(page);
    m_pContent->setFixedWidth(491);
    // The content has its layout by now; QScrollArea needs that before setWidget, or the content
    // would not become visible.
    m_pScrollArea->setWidget(m_pContent);
    m_pScrollArea->setFrameShape(QFrame::NoFrame);
    m_pScrollArea->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar::handle:vertical {background: #a3a3a3;border: 0px solid red;border-radius:3px;"
                       "max-width: 8px;min-height: 50px;}QScrollBar::vertical {border:0px solid grey;width: 8px;"
                       "margin:0px 1px 0px 0px}"));

    auto *left = new QWidget(this);
    left->setFixedWidth(140);
    left->setAttribute(Qt::WA_StyledBackground);
    left->setStyleSheet(QStringLiteral("background-color: #FAFAFA; margin-right: 1px;border-right-color: red"));
    const QStringList texts = {QStringLiteral("常规设置"), QStringLiteral("培训设置"), QStringLiteral("代理设置"),
                               QStringLiteral("软件多版本设置"), QStringLiteral("提示设置"),
                               QStringLiteral("云U盘设置")};
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setSpacing(2);
    leftLayout->setContentsMargins(0, 10, 0, 0);
    for (int i = 0; i < texts.size(); ++i) {
        auto *label = new VekOptionsClickLabel(texts.at(i), left);
        if (i == 0) {
            label->setSelected(true);
            label->setStyleSheet(SelectedStyle);
        }
        // The height is read once, here. optionChange and scrollBar calculate with this stored
        // number and do not ask the page again.
        m_categories.append({label, pages.at(i)->height()});
        leftLayout->addWidget(label);
    }
    leftLayout->addStretch();

    auto *body = new QHBoxLayout(this);
    body->setSpacing(0);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(left);
    body->addWidget(m_pScrollArea);

    connect(this, &VekOptionsSettingBodyWidget::sigRestore, m_pCommon, &VekCommonOptionWidget::restoreSettings);
    connect(this, &VekOptionsSettingBodyWidget::sigRestore, m_pProxy, &VekProxyOptionWidget::restoreSettings);
    connect(this, &VekOptionsSettingBodyWidget::sigRestore, m_pMultiVersion,
            &VekMultiVersionWidget::slotRestoreSettings);
    connect(this, &VekOptionsSettingBodyWidget::sigRestore, m_pCloudDisk, &VekCloudDiskSettingWidget::onRestore);
    connect(this, &VekOptionsSettingBodyWidget::sigRestore, m_pTip, &VekTipOptionWidget::onRestore);
    // Apply and confirm trigger the same saving slots; what sets confirm apart happens in the
    // dialog. Both signals have the same signature, which lets one loop hold their member
    // pointers.
    for (auto signal : {&VekOptionsSettingBodyWidget::sigApply, &VekOptionsSettingBodyWidget::sigConfirm}) {
        connect(this, signal, m_pCommon, &VekCommonOptionWidget::applySettings);
        connect(this, signal, m_pProxy, &VekProxyOptionWidget::applySettings);
        connect(this, signal, m_pMultiVersion, &VekMultiVersionWidget::slotApplySettings);
        connect(this, signal, m_pTip, &VekTipOptionWidget::onApply);
        connect(this, signal, m_pCloudDisk, &VekCloudDiskSettingWidget::onApply);
    }
    for (const auto &category : qAsConst(m_categories))
        connect(category.first, &VekOptionsClickLabel::Clicked, this, &VekOptionsSettingBodyWidget::optionChange);
    connect(m_pScrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &VekOptionsSettingBodyWidget::scrollBar);
    connect(this, &VekOptionsSettingBodyWidget::ClickClose, this, &VekOptionsSettingBodyWidget::clickClose);
}

// The constructor can give the content only a provisional width of 491, so the real one is set
// here from the current sizes. Once the width is right, repeating the call changes nothing, so
// painting does not keep causing new layouts.
void VekOptionsSettingBodyWidget::paintEvent(QPaintEvent *event)
{
    // The content fills the view beside the scroll bar.
    m_pContent->setFixedWidth(m_pScrollArea->width() - m_pScrollArea->verticalScrollBar()->width());
    QWidget::paintEvent(event);
}

// Emits the label's own Clicked signal, so a call from code takes the same path as a mouse click.
// An index outside the list is ignored.
void VekOptionsSettingBodyWidget::slotShowCategor(int nIndex)
{
    if (nIndex >= 0 && nIndex < m_categories.size())
        emit m_categories.at(nIndex).first->Clicked(m_categories.at(nIndex).first);
}

void VekOptionsSettingBodyWidget::optionChange(VekOptionsClickLabel *label)
{
    // Sums the heights of the pages above the clicked one, each with its spacing. With pages of
    // 100 and 80 pixels in front, the third label scrolls to 100 + 20 + 80 + 20 = 220. The loop
    // goes on after the match only to clear the remaining labels.
    int offset = 0;
    for (const auto &category : qAsConst(m_categories)) {
        if (category.first == label) {
            // Must be set before setValue: the bar emits valueChanged from inside that call, and
            // scrollBar would otherwise choose a highlight of its own.
            m_bSuppressScroll = true;
            label->setSelected(true);
            label->setStyleSheet(SelectedStyle);
            m_pScrollArea->verticalScrollBar()->setValue(offset);
        } else {
            category.first->setSelected(false);
            category.first->setStyleSheet(PlainStyle);
            offset += category.second + PageSpacing;
        }
    }
}

// Changes the labels only and leaves the scroll bar where it is, so scrolling by hand is not fed
// back into another scroll.
void VekOptionsSettingBodyWidget::select(int index)
{
    for (int i = 0; i < m_categories.size(); ++i) {
        VekOptionsClickLabel *label = m_categories.at(i).first;
        label->setSelected(i == index);
        label->setStyleSheet(i == index ? SelectedStyle : PlainStyle);
    }
}

void VekOptionsSettingBodyWidget::scrollBar(int value)
{
    if (m_categories.isEmpty())
        return;
    if (m_bSuppressScroll) {
        m_bSuppressScroll = false;
        return;
    }
    const int n = m_categories.size();
    // From here on, end is the lower edge of the page being looked at. With heights 100 and 80,
    // value 50 is below 100 and gives page 0; value 150 moves end to 100 + 80 + 20 = 200 and gives
    // page 1.
    int end = m_categories.first().second;
    int current = -1;
    if (value < end) {
        current = 0;
    } else {
        for (int i = 1; i < n; ++i) {
            if (end >= value) {
                current = i - 1;
                break;
            }
            end += m_categories.at(i).second + PageSpacing;
        }
    }
    // The loop yields n - 2 at most, because it tests a page's edge one step after adding it. If
    // it runs out, end includes the last page, and this test can select that one.
    if (end >= m_pContent->height() - m_categories.last().second)
        current = n - 1;
    // A short last page may never reach the top of the view, so the end of the bar counts as being
    // on it.
    if (value >= m_pScrollArea->verticalScrollBar()->maximum())
        current = n - 1;
    if (current >= 0)
        select(current);
}

void VekOptionsSettingBodyWidget::clickClose() {}
