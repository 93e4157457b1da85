/*
 * Shows the stored proxy mode and the data of a manual proxy, and writes both back through
 * ZelkNetworkProxy on apply. The mode found at construction is kept in the DefaultState property,
 * and applySettings compares the chosen one with it to decide on the restart notice. The manual
 * fields follow the manual button through selManualProxy. restoreSettings deals with the mode
 * buttons alone and stores nothing itself.
 */
#include "App/Settings/Options/VekProxyOptionWidget.h"

#include "App/Settings/Options/VekOptionValues.h"
#include "Common/http/ZelkProxySettings.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkTextScrambler.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "CommonFunc/ZelkNetworkProxy.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

// The close image of the notice lives in the library's resources, which a
// static library must bring in by name.
static void initSettingsResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside the
    // unnamed one below.
    Q_INIT_RESOURCE(VekSettingsResources);
}

namespace {

// The form is returned without a parent; the caller's addLayout takes it over, together with the
// labels made from the texts.
QFormLayout *formColumn(const QString &first, QWidget *firstField, const QString &second, QWidget *secondField)
{
    auto *form = new QFormLayout;
    form->setVerticalSpacing(20);
    form->setHorizontalSpacing(8);
    form->addRow(first, firstField);
    form->addRow(second, secondField);
    return form;
}

} // namespace

VekProxyOptionWidget::VekProxyOptionWidget(QWidget *parent)
    : QWidget(parent)
{
    initSettingsResources();
    // A stored choice outside 0..2 reads as 0 in every reader, so it shows
    // as no proxy here too.
    const int setting = readProxySetting();
    // In the other two modes the fields start from a default ProxyInfo, even if manual data was
    // stored before.
    const ProxyInfo info = setting == ProxySettingManual ? readManualProxyInfo() : ProxyInfo();

    auto *title = new QLabel(QStringLiteral("代理设置"), this);
    QFont bold = title->font();
    bold.setWeight(75);
    title->setFont(bold);
    title->setFixedHeight(20);

    m_pNoProxy = new QRadioButton(QStringLiteral("不使用代理"), this);
    m_pSystemProxy = new QRadioButton(QStringLiteral("使用系统代理设置(推荐)"), this);
    m_pManualProxy = new QRadioButton(QStringLiteral("自定义代理设置"), this);
    m_pModeGroup = new QButtonGroup(this);
    // The button ids are the ProxySetting values themselves, so checkedId() gives applySettings
    // the mode without a translation, and also the index into its modeText.
    m_pModeGroup->addButton(m_pNoProxy, ProxySettingNone);
    m_pModeGroup->addButton(m_pSystemProxy, ProxySettingSystem);
    m_pModeGroup->addButton(m_pManualProxy, ProxySettingManual);
    if (QAbstractButton *current = m_pModeGroup->button(setting))
        current->setChecked(true);
    // Marks no proxy as the default among the three, although the system proxy is the one whose
    // text says "(推荐)".
    m_pNoProxy->setProperty(VekOptionValues::DefaultSetting, true);
    m_pSystemProxy->setProperty(VekOptionValues::DefaultSetting, false);
    m_pManualProxy->setProperty(VekOptionValues::DefaultSetting, false);

    auto *modes = new QVBoxLayout;
    modes->setSpacing(20);
    modes->setContentsMargins(20, 0, 0, 0);
    modes->addWidget(m_pNoProxy);
    modes->addWidget(m_pSystemProxy);
    modes->addWidget(m_pManualProxy);

    m_pHttp = new QRadioButton(QStringLiteral("HTTP"), this);
    m_pSocks = new QRadioButton(QStringLiteral("SOCKS"), this);
    m_pHttp->setStyleSheet(QStringLiteral("spacing: 8px"));
    m_pSocks->setStyleSheet(QStringLiteral("spacing: 8px"));
    m_pTypeGroup = new QButtonGroup(this);
    m_pTypeGroup->addButton(m_pHttp, ProxyTypeHttp);
    m_pTypeGroup->addButton(m_pSocks, ProxyTypeSocks5);
    m_pHttp->setChecked(info.type == ProxyTypeHttp);
    m_pSocks->setChecked(info.type == ProxyTypeSocks5);

    auto *typeRow = new QHBoxLayout;
    typeRow->setSpacing(20);
    typeRow->addWidget(new QLabel(QStringLiteral("代理类型:"), this));
    typeRow->addWidget(m_pHttp);
    typeRow->addWidget(m_pSocks);
    typeRow->addStretch();

    m_pServer = new QLineEdit(info.server, this);
    m_pUser = new QLineEdit(info.user, this);
    m_pPort = new QLineEdit(info.port, this);
    // A port is a number 1..65535; a stored value shows as it is.
    m_pPort->setValidator(new QIntValidator(1, 65535, m_pPort));
    m_pPassword = new QLineEdit(info.password, this);
    m_pPassword->setEchoMode(QLineEdit::Password);

    auto *columns = new QHBoxLayout;
    columns->setSpacing(10);
    columns->addLayout(formColumn(QStringLiteral("服务器:"), m_pServer, QStringLiteral("用户名:"), m_pUser));
    columns->addLayout(formColumn(QStringLiteral("端口:"), m_pPort, QStringLiteral("密码:"), m_pPassword));

    auto *manual = new QVBoxLayout;
    // Room on the right, so the fields keep clear of the dialog's scroll bar.
    manual->setContentsMargins(20, 0, 24, 0);
    manual->setSpacing(16);
    manual->addLayout(typeRow);
    manual->addLayout(columns);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(20, 0, 0, 0);
    page->setSpacing(20);
    page->addWidget(title);
    page->addLayout(modes);
    page->addLayout(manual);
    page->addStretch();

    m_manualWidgets = {m_pHttp, m_pSocks, m_pServer, m_pUser, m_pPort, m_pPassword};
    // Called by hand because the toggled connection is made further down and has missed the
    // setChecked above. The list of manual widgets must be filled first, or no field would be
    // disabled.
    selManualProxy(m_pManualProxy->isChecked());
    setProperty(VekOptionValues::DefaultState, setting);
    connect(m_pManualProxy, &QRadioButton::toggled, this, &VekProxyOptionWidget::selManualProxy);
}

void VekProxyOptionWidget::selManualProxy(bool checked)
{
    for (QWidget *widget : qAsConst(m_manualWidgets))
        widget->setEnabled(checked);
}

// If this takes the check from the manual button, its toggled signal disables the manual fields.
// The restored mode is stored only when applySettings runs.
void VekProxyOptionWidget::restoreSettings()
{
    for (QRadioButton *button : {m_pNoProxy, m_pSystemProxy, m_pManualProxy})
        VekOptionValues::restoreDefault(button);
}

void VekProxyOptionWidget::applySettings()
{
    const int old = property(VekOptionValues::DefaultState).toInt();
    const int chosen = m_pModeGroup->checkedId();
    // checkedId() is -1 while no button is checked, which would index modeText out of range below.
    if (chosen < ProxySettingNone)
        return;

    ProxyInfo info;
    if (chosen == ProxySettingManual) {
        // HTTP is also the result when neither type button is checked.
        info.type = m_pSocks->isChecked() ? ProxyTypeSocks5 : ProxyTypeHttp;
        info.server = m_pServer->text();
        info.port = m_pPort->text();
        info.user = m_pUser->text();
        info.password = m_pPassword->text();
        // An empty stored password would silently replace the typed one:
        // nothing is written, and the user is told why.
        bool storable = false;
        // A trial run: the scrambled text is dropped and only storable counts. It comes before the
        // first write, so a refused password leaves the stored mode untouched too, not just the
        // manual data.
        scrambleText(info.password, proxyScrambleKey(), &storable);
        if (!storable) {
            showNotice(passwordRefused());
            return;
        }
    }

    // Only a change of mode brings the notice and the record. From 0 to 2 the user is told to
    // restart and modeText[2], "自定义代理", is recorded; from 2 to 2 with a new server both are
    // skipped, yet the setters below still run.
    if (chosen != old) {
        showNotice(restartNotice());
        static const QString modeText[] = {QStringLiteral("无代理"), QStringLiteral("IE代理"),
                                           QStringLiteral("自定义代理")};
        VekOptionValues::record(QStringLiteral("代理设置"), modeText[chosen]);
    }
    ZelkNetworkProxy::SetProxySetting(ProxySetting(chosen));
    // Leaving manual mode does not pass the empty info on, so this method does not overwrite the
    // manual data stored earlier.
    if (chosen == ProxySettingManual)
        ZelkNetworkProxy::SetManualProxyInfo(info);
}

void VekProxyOptionWidget::showNotice(const QString &text)
{
    TvMessageBox::information(this, QStringLiteral("提示"), text, currentDeskSkinPath(),
                              QStringLiteral(":/Resources/Resources/close.png"), 2, QStringLiteral("确定"), QString(),
                              TvMessageBox::OkOnly);
}
