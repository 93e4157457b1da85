/*
 * Fills the page from the stored options, the dictionaries and the class settings file, lets the
 * user edit a private copy of the product map, and writes everything back on save. The constructor
 * builds the widgets but only queues the fill, so the lists stay empty until the event loop runs.
 * The two tables work as master and detail: the product table's current row names the map entry
 * that the class table shows and edits. m_bChanged covers that map alone; regions and notice time
 * are written without regard to it.
 */
#include "App/Settings/Options/VekTrainOptionWidget.h"

#include "App/Settings/Options/VekGetSelfInfoIniDataII.h"
#include "App/Settings/Options/VekOptionValues.h"
#include "Base/ZelkConstants.h"
#include "Common/bus/VekWindowMessaging.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageSender.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Stands for "no choice" in the region combos. onSave skips a region left on it, so the stored
// value is kept, not cleared.
const QString None = QStringLiteral("--");
const QString Province = QStringLiteral("Province");
const QString ProvinceCode = QStringLiteral("ProvinceCode");
const QString City = QStringLiteral("City");
const QString UpgradeRegion = QStringLiteral("UpgradeRegion");
const QString UpgradeRegionCode = QStringLiteral("UpgradeRegionCode");
const QString TrainTipTime = QStringLiteral("TrainTipTime");

QString option(const QString &name, const QString &defaultValue = QString())
{
    return PlatformRegistry::value(ZelkRegPaths::Options, name, defaultValue).toString();
}

void setOption(const QString &name, const QString &value)
{
    PlatformRegistry::setString(ZelkRegPaths::Options, name, value);
}

// A text that is not in the list leaves the current entry alone, so a stored region the dictionary
// no longer holds shows as "--" after a fill.
void selectText(QComboBox *combo, const QString &text)
{
    const int at = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0)
        combo->setCurrentIndex(at);
}

} // namespace

const QString VekTrainOptionWidget::SoftMgrWindowProperty = QStringLiteral("TVSOFTMGR_MAIN_FRAME");

VekTrainOptionWidget::VekTrainOptionWidget(QWidget *parent)
    : QWidget(parent)
{
    // Set before the children are made: they take the font over, and the width of the day label
    // below is measured with it.
    QFont font(QStringLiteral("微软雅黑"), 9);
    setFont(font);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(20, 0, 20, 0);
    page->setSpacing(20);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(new QLabel(QStringLiteral("<font style='font-weight:bold;'>培训设置</font>"), this));
    page->addLayout(titleRow);
    auto *intro = new QLabel(
        QStringLiteral("   在此设置培训通知时间、地点和课程，软件定时为您提醒最新的Torvan培训信息"), this);
    intro->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    intro->setWordWrap(true);
    page->addWidget(intro);

    m_pHalfHour = new QRadioButton(QStringLiteral("程序启动半小时后"), this);
    m_pEveryDays = new QRadioButton(QStringLiteral("每隔"), this);
    m_pNever = new QRadioButton(QStringLiteral("不提醒"), this);
    m_pGroup = new QButtonGroup(this);
    m_pGroup->setExclusive(true);
    m_pGroup->addButton(m_pHalfHour);
    m_pGroup->addButton(m_pEveryDays);
    m_pGroup->addButton(m_pNever);
    m_pDays = new QSpinBox(this);
    m_pDays->setMinimum(1);
    m_pDays->setValue(1);
    // Matches the state before the fill, when no radio button is checked yet;
    // onDaysSpinBoxStatusChanged takes over from there.
    m_pDays->setEnabled(false);
    auto *dayLabel = new QLabel(QStringLiteral("天"), this);
    // Kept narrow as designed, but never narrower than the character: at
    // 10 pixels the font's "天" lost its right stroke.
    dayLabel->ensurePolished();
    dayLabel->setMaximumWidth(qMax(10, dayLabel->fontMetrics().horizontalAdvance(dayLabel->text())));
    auto *noticeRow = new QHBoxLayout;
    noticeRow->setContentsMargins(20, 0, 0, 0);
    noticeRow->setSpacing(30);
    noticeRow->addWidget(m_pHalfHour);
    auto *days = new QHBoxLayout;
    days->setSpacing(2);
    days->addWidget(m_pEveryDays);
    days->addWidget(m_pDays);
    days->addWidget(dayLabel);
    noticeRow->addLayout(days);
    noticeRow->addWidget(m_pNever);
    noticeRow->addStretch();
    page->addLayout(noticeRow);

    m_pUpgradeRegion = new QComboBox(this);
    auto *upgradeRow = new QHBoxLayout;
    upgradeRow->setContentsMargins(20, 0, 0, 0);
    upgradeRow->addWidget(new QLabel(QStringLiteral("你关注的升级地区"), this));
    upgradeRow->addWidget(m_pUpgradeRegion);
    upgradeRow->addStretch();
    page->addLayout(upgradeRow);

    m_pProvince = new QComboBox(this);
    m_pCity = new QComboBox(this);
    auto *serviceRow = new QHBoxLayout;
    serviceRow->setContentsMargins(20, 0, 0, 0);
    serviceRow->addWidget(new QLabel(QStringLiteral("您关注的服务地区"), this));
    serviceRow->addWidget(m_pProvince);
    serviceRow->addWidget(m_pCity);
    serviceRow->addStretch();
    page->addLayout(serviceRow);

    page->addWidget(new QLabel(QStringLiteral("   课程过滤设置：勾选您关注的产品，并分别设置需要的课程"), this));

    m_pProducts = makeTable();
    m_pClasses = makeTable();
    auto *productColumn = new QVBoxLayout;
    productColumn->addWidget(new QLabel(QStringLiteral("产品代号"), this));
    productColumn->addWidget(m_pProducts);
    auto *classColumn = new QVBoxLayout;
    classColumn->addWidget(new QLabel(QStringLiteral("课程类别"), this));
    classColumn->addWidget(m_pClasses);
    auto *tables = new QHBoxLayout;
    tables->setContentsMargins(20, 0, 20, 0);
    tables->addLayout(productColumn);
    tables->addSpacing(100);
    tables->addLayout(classColumn);
    tables->addStretch();
    page->addLayout(tables);

    // clicked comes from the user's clicks and not from setChecked, so code that checks a button
    // must update the spin box itself, as the fill does.
    for (QRadioButton *radio : {m_pHalfHour, m_pEveryDays, m_pNever})
        connect(radio, &QRadioButton::clicked, this, &VekTrainOptionWidget::onDaysSpinBoxStatusChanged);
    // Queued, so the city list is rebuilt after the code that changed the province has returned. A
    // fill can queue two calls, one for "--" entering the empty combo and one for the stored
    // province; the later one decides the cities.
    connect(m_pProvince, &QComboBox::currentTextChanged, this, &VekTrainOptionWidget::onChangeCity,
            Qt::QueuedConnection);
    // Queued as well: the dictionaries and the settings file are read after the constructor has
    // returned, and a reset takes the same way.
    connect(this, &VekTrainOptionWidget::sigPaserRegionDic, this, &VekTrainOptionWidget::onInitTrainWidgetValue,
            Qt::QueuedConnection);
    connect(m_pClasses, &QTableWidget::itemClicked, this, &VekTrainOptionWidget::onClassCheckChanged);
    connect(m_pProducts, &QTableWidget::itemClicked, this, &VekTrainOptionWidget::onProductCodeCheckChanged);
    // Must follow the connect above, or the first fill would be lost.
    emit sigPaserRegionDic();
}

// Makes an empty table of one column without headers; the fill adds its rows.
QTableWidget *VekTrainOptionWidget::makeTable()
{
    auto *table = new QTableWidget(0, 1, this);
    table->setFixedWidth(160);
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    // Without keyboard focus the boxes are ticked by mouse only. The handlers depend on this, as
    // they listen to itemClicked, which a toggle by the space bar does not emit.
    table->setFocusPolicy(Qt::NoFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar::handle:vertical {background: #a3a3a3;border: 0px solid grey;border-radius:3px;"
                       "max-width: 8px;min-height: 50px;}QScrollBar::vertical {border:0px solid grey;width: 8px;"
                       "margin:0px 1px 0px 0px}"));
    return table;
}

// The item's text is also its key: the click handlers read it back as product code or class name,
// so it must stay the dictionary's exact text and is not editable. The table that receives the
// item by setItem owns it.
QTableWidgetItem *VekTrainOptionWidget::makeItem(const QString &text, bool checked)
{
    auto *item = new QTableWidgetItem(text);
    item->setToolTip(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// Rebuilds every list and drops map edits that were not saved. The order matters: the class rows
// must exist before a product is shown, and the region lists before the stored regions are looked
// up.
void VekTrainOptionWidget::onInitTrainWidgetValue()
{
    // The assignment copies the map, so edits on the page do not reach the settings instance
    // before onSave passes them on.
    m_classMap = VekTrainClassSettings::instance()->load();
    VekGetSelfInfoIniDataII *dictionaries = VekGetSelfInfoIniDataII::instance();

    m_pUpgradeRegion->clear();
    m_pProvince->blockSignals(true); // the cities follow the stored province below
    m_pProvince->clear();
    m_pProvince->blockSignals(false);
    m_pProducts->setRowCount(0);
    const QStringList regions = dictionaries->regionDict().keys();
    m_pUpgradeRegion->addItem(None);
    m_pUpgradeRegion->addItems(regions);
    m_pProvince->addItem(None);
    m_pProvince->addItems(regions);
    m_pUpgradeRegion->setCurrentIndex(0);
    m_pProvince->setCurrentIndex(0);

    m_pClasses->setRowCount(0);
    for (const QString &lesson : dictionaries->trainLessonTypes()) {
        // Blank entries of the lesson list get no row; the others keep their text untrimmed, as it
        // is compared with the map.
        if (lesson.trimmed().isEmpty())
            continue;
        const int row = m_pClasses->rowCount();
        m_pClasses->insertRow(row);
        m_pClasses->setItem(row, 0, makeItem(lesson, false));
    }
    for (const QString &product : dictionaries->trainProductTypes()) {
        const int row = m_pProducts->rowCount();
        m_pProducts->insertRow(row);
        // A product counts as followed when its entry names at least one class; a missing entry
        // and an empty one both give an unticked box.
        m_pProducts->setItem(row, 0, makeItem(product, !m_classMap.value(product).isEmpty()));
    }
    if (m_pProducts->rowCount() > 0) {
        m_pProducts->selectRow(0);
        // Runs onProductCodeCheckChanged as a real click would, so the class table starts with the
        // first product's ticks and is enabled only if that product is ticked.
        emit m_pProducts->itemClicked(m_pProducts->item(0, 0));
    }

    const QString upgrade = option(UpgradeRegion);
    const QString province = option(Province);
    if (!upgrade.isEmpty()) {
        selectText(m_pUpgradeRegion, upgrade);
    } else if (!province.isEmpty()) {
        // With no upgrade region stored, the service province serves as its first value and is
        // stored at once, without waiting for a save.
        selectText(m_pUpgradeRegion, province);
        setOption(UpgradeRegion, province);
    }
    if (!province.isEmpty())
        selectText(m_pProvince, province);
    const QString city = option(City);
    if (!city.isEmpty())
        selectText(m_pCity, city);

    // The option holds hours: -1 for never, 0.5 for half an hour after the start, otherwise whole
    // days times 24. Both special values are exact in binary, so comparing the floats with ==
    // works.
    const float hours = option(TrainTipTime, QStringLiteral("0.5")).toFloat();
    if (hours == -1.0f) {
        m_pNever->setChecked(true);
    } else if (hours == 0.5f) {
        m_pHalfHour->setChecked(true);
    } else {
        m_pEveryDays->setChecked(true);
        // 72 hours give 3 days. Anything from 0 to below 24, including text that is no number and
        // reads as 0, gives 0, which the spin box raises to its minimum of 1.
        m_pDays->setValue(int(hours) / 24);
    }
    onDaysSpinBoxStatusChanged(true);
}

// Replaces the city list by that of the given province. For "--", or a province without cities,
// the list holds just "--".
void VekTrainOptionWidget::onChangeCity(const QString &province)
{
    m_pCity->clear();
    for (const VekRegionItem &item : VekGetSelfInfoIniDataII::instance()->regionDict().value(province))
        m_pCity->addItem(item.name);
    // The stored city is looked up again at each change of province. If the new province has it,
    // it is selected and "--" is not offered; otherwise "--" goes on top and is selected.
    const QString city = option(City);
    const int at = city.isEmpty() ? -1 : m_pCity->findText(city, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0) {
        m_pCity->setCurrentIndex(at);
    } else {
        m_pCity->insertItem(0, None);
        m_pCity->setCurrentIndex(0);
    }
}

// The argument is ignored and the button itself is asked, because all three buttons and the fill
// call this with different meanings of the flag.
void VekTrainOptionWidget::onDaysSpinBoxStatusChanged(bool)
{
    m_pDays->setEnabled(m_pEveryDays->isChecked());
}

// Runs for each click on a product row, on its box or its text, so it both applies a changed tick
// and merely shows a product that was clicked.
void VekTrainOptionWidget::onProductCodeCheckChanged(QTableWidgetItem *item)
{
    if (!item)
        return;
    const bool checked = item->checkState() != Qt::Unchecked;
    m_pClasses->setEnabled(checked);
    const QString code = item->text();
    // onClassCheckChanged takes the current product as the owner of a clicked class, so the
    // current row must be the product shown here.
    m_pProducts->setCurrentItem(item);

    if (!checked) {
        // An unchecked product follows no class; one never chosen stays out
        // of the file rather than coming back with every class.
        if (m_classMap.remove(code) > 0) {
            m_bChanged = true;
            return;
        }
        for (int row = 0; row < m_pClasses->rowCount(); ++row)
            m_pClasses->item(row, 0)->setCheckState(Qt::Unchecked);
        return;
    }

    // A ticked product without an entry is newly chosen and starts with every class. With classes
    // X and Y, no entry gives both ticked and the list X, Y; an entry holding just X gives X
    // ticked and Y not.
    const bool all = !m_classMap.contains(code);
    QStringList list = m_classMap.value(code);
    for (int row = 0; row < m_pClasses->rowCount(); ++row) {
        QTableWidgetItem *classItem = m_pClasses->item(row, 0);
        const QString text = classItem->text();
        if (all || list.contains(text)) {
            classItem->setCheckState(Qt::Checked);
            // Names differing only in case count as one class, so no second spelling is added. An
            // entry whose names match the rows exactly passes through unchanged, and showing it
            // does not set m_bChanged.
            if (!list.contains(text, Qt::CaseInsensitive)) {
                list << text;
                m_bChanged = true;
            }
        } else {
            classItem->setCheckState(Qt::Unchecked);
            if (list.contains(text, Qt::CaseInsensitive)) {
                list.removeOne(text);
                m_bChanged = true;
            }
        }
    }
    // list is a copy, so it has to be put back; for a newly chosen product this creates the entry.
    m_classMap.insert(code, list);
}

// Carries one class tick into the entry of the current product. Without a current product there is
// no entry to edit, and the click is ignored.
void VekTrainOptionWidget::onClassCheckChanged(QTableWidgetItem *item)
{
    QTableWidgetItem *product = m_pProducts->currentItem();
    if (!item || !product)
        return;
    const QString code = product->text();
    const QString text = item->text();
    if (item->checkState() == Qt::Checked) {
        // operator[] makes the entry when the product has none, and the reference lets the append
        // below change the map in place.
        QStringList &list = m_classMap[code];
        if (!list.contains(text, Qt::CaseInsensitive)) {
            list << text;
            m_bChanged = true;
        }
        return;
    }
    // find() is used here because operator[] would leave an empty entry behind for a product that
    // has none.
    auto it = m_classMap.find(code);
    if (it == m_classMap.end() || !it->contains(text, Qt::CaseInsensitive))
        return;
    it->removeAll(text);
    // Unticking the last class drops the whole entry. A ticked product without an entry counts as
    // newly chosen at its next click and gets every class again.
    if (it->isEmpty())
        m_classMap.erase(it);
    m_bChanged = true;
}

void VekTrainOptionWidget::onSave()
{
    VekGetSelfInfoIniDataII *dictionaries = VekGetSelfInfoIniDataII::instance();
    const QString province = m_pProvince->currentText();
    // The code, the name and the city are written together, so they describe the same province.
    // The city may be "--" here, which onChangeCity does not find in a city list and so shows as
    // "--" again.
    if (province != None) {
        setOption(ProvinceCode, dictionaries->provinceCode(province));
        setOption(Province, province);
        setOption(City, m_pCity->currentText());
    }
    const QString upgrade = m_pUpgradeRegion->currentText();
    if (upgrade != None) {
        setOption(UpgradeRegionCode, dictionaries->provinceCode(upgrade));
        setOption(UpgradeRegion, upgrade);
    }
    // A failed write keeps the flag, so the next apply tries again.
    if (m_bChanged && VekTrainClassSettings::instance()->save(m_classMap))
        m_bChanged = false;

    // Holds as well when no button is checked, as when a save comes before the fill: "-1" is
    // stored then, and nothing is recorded below.
    float hours = -1;
    QString data = QStringLiteral("不提醒");
    if (m_pHalfHour->isChecked()) {
        hours = 0.5f;
        data = QStringLiteral("启动半个小时后");
    } else if (m_pEveryDays->isChecked()) {
        // Days are stored as hours: 3 days become 72, written as "72", which the fill divides by
        // 24 again.
        hours = m_pDays->value() > 0 ? float(m_pDays->value() * 24) : 24.0f;
        data = QString::number(hours, 'g', 6);
    }
    if (m_pNever->isChecked() || m_pHalfHour->isChecked() || m_pEveryDays->isChecked())
        VekOptionValues::record(QStringLiteral("培训时间通知时机"), data);
    setOption(TrainTipTime, QString::number(hours, 'g', 6));

    // Looked up and told after the writes above, so the receiver finds the new options. It is told
    // even if nothing changed; without such a window the step is skipped.
    const PlatformWindowHandle window = findWindowByProp(SoftMgrWindowProperty);
    if (window) {
        PlatformWindowMessage message;
        message.message = SettingsChangedMessage;
        PlatformMessageSender::postMessage(window, message);
    }
}

// Queues the same fill as the constructor, so the lists change once control is back in the event
// loop.
void VekTrainOptionWidget::onReset()
{
    emit sigPaserRegionDic();
}
