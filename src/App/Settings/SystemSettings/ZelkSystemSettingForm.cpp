/*
 * Settings window with navigation buttons on the left and a stack of pages on the right.
 * switchPage builds a page on its first visit, caches it by key and shows the cached one later, so
 * the widget members of a page are set only after its builder has run. There is no apply step: a
 * click or a finished edit is written at once to an ini file, the registry or the proxy settings.
 * The results go through saved(), which warns on failure, and the slot then usually brings the
 * control back to the stored value.
 */
#include "App/Settings/SystemSettings/ZelkSystemSettingForm.h"

#include "ui_ZelkSystemSettingForm.h"

#include "App/Settings/Options/VekProxyOptionWidget.h"
#include "Base/TvBaseUtils.h"
#include "Base/ZelkConstants.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/http/ZelkProxyTypes.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkDesktopUtils.h"
#include "Common/system/ZelkFileUtils.h"
#include "Common/system/ZelkTextScrambler.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "CommonFunc/ZelkNetworkProxy.h"
#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "Controls/TvCustomDlgTitleWidget.h"
#include "Platform/PlatformAutoStart.h"
#include "Platform/PlatformKnownFolders.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/PlatformShell.h"
#include "Controls/ZelkFileDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include <climits>

namespace {

// These texts are the keys of the panel and page maps and also the object names of the buttons.
// The highlight methods build "#name" style rules from them, so key and object name have to stay
// equal.
const QString kCategoryKey = QStringLiteral("btnCommunicate");
const QString kGeneralKey = QStringLiteral("btnBasic");
const QString kFileTransferKey = QStringLiteral("btnFileTransfer");
const QString kWebDocKey = QStringLiteral("btnWebDoc");
const QString kNetworkKey = QStringLiteral("btnNetwork");
const QString kTaskKey = QStringLiteral("btnTask");

const QString kSoftMgrKey = QStringLiteral("GeneralOptions/SoftMgrSclient");
const QString kTreeModeKey = QStringLiteral("TaskOptions/showTreeFormUi");
const QString kReceiveDirKey = QStringLiteral("FileTransfer/ReceivedfileDir");
const QString kReceiveModeKey = QStringLiteral("FileTransfer/ReceiveMode");
const QString kServerTimeoutKey = QStringLiteral("Network/ServerTimeout");
const QString kUserTimeoutKey = QStringLiteral("Network/UserTimeout");
const QString kWebDocDirKey = QStringLiteral("WebDoc/DownloadDir");
const QString kRunValue = QStringLiteral("Zelk");

// Values in seconds. An entry below the minimum is replaced by the default and not raised to the
// minimum: 2 typed as server timeout becomes 30, not 3.
constexpr int kServerTimeoutDefault = 30;
constexpr int kUserTimeoutDefault = 5;
constexpr int kTimeoutMinimum = 3;

const QString kFileTransferStyle = QStringLiteral("settingpFileTransferWdgt.qss");
const QString kNetworkStyle = QStringLiteral("settingNetworkWdgt.qss");

// Folders are shown and stored with "/"; "\" from older data is accepted.
QString slashed(QString folder)
{
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder;
}

QString documentsFolder()
{
    return PlatformKnownFolders::path(PlatformKnownFolders::Folder::Documents);
}

QString defaultReceiveFolder()
{
    return documentsFolder() + QStringLiteral("/Zelk");
}

QString defaultWebDocFolder()
{
    return documentsFolder() + QStringLiteral("/DownloadDir");
}

// A login-record text made safe as one folder name: no separators, no
// control characters, no leading dots.
QString folderNamePart(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            continue;
        out += c;
    }
    // Runs after the separators are gone, so dots that followed one are caught too: "/..\a" first
    // becomes "..a" and then "a". A text of dots alone ends up empty, which the callers treat as
    // no user.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out;
}

QString readStyleFile(const QString &fileName)
{
    QFile file(ZelkSystemSettingForm::styleFolder() + fileName);
    // A missing style file gives an empty text, so the widget just loses that styling and the rule
    // appended by a highlight method still works.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QLabel *label(const QString &text, QWidget *parent, int x, int y)
{
    auto *l = new QLabel(text, parent);
    l->move(x, y);
    return l;
}

// Returns the widget it moved, so that creating, placing and assigning fit in one expression. The
// widgets inside the group boxes have fixed positions and no layout.
template<typename T>
T *placed(T *widget, int x, int y)
{
    widget->move(x, y);
    return widget;
}

// Sets a radio button of an exclusive group, also to "none checked".
void setRadio(QRadioButton *radio, bool checked)
{
    // Qt refuses to uncheck the checked button of an auto-exclusive group, so the flag is lifted
    // for the change and then put back. While it is off, checking a button does not uncheck its
    // neighbours, which is why showSoftMgrChoice and showReceiveMode set both of their buttons.
    const bool exclusive = radio->autoExclusive();
    radio->setAutoExclusive(false);
    radio->setChecked(checked);
    radio->setAutoExclusive(exclusive);
}

// Fills the timeout fields when the page is built and refills them after a failed write, with the
// same lower limit both times.
int shownTimeout(const QString &key, int fallback)
{
    return configIniNumber(key, fallback, kTimeoutMinimum);
}

// Only names the place in the save warnings; nothing is read or written through this text.
QString proxyStore()
{
    return ZelkRegPaths::Options;
}

} // namespace

QString userConfigFilePath()
{
    VekLoginRecord record;
    // Without a signed-in user there is no personal file. The empty path tells callers so, and
    // they disable or skip what depends on it.
    if (!VekLoginLibrary::copyCurrentUser(&record))
        return QString();
    const QString employee = folderNamePart(record.employeeId);
    if (employee.isEmpty())
        return QString();
    // appDataDir() is joined without a separator and so has to end with one. Employee "1001" gives
    // the sub-folder "1001" with its own config.ini.
    return appDataDir() + employee + QStringLiteral("/config.ini");
}

QString userDocFolderName()
{
    VekLoginRecord record;
    if (!VekLoginLibrary::copyCurrentUser(&record))
        return QString();
    const QString code = folderNamePart(record.loginCode);
    const QString company = folderNamePart(record.companyLine);
    // Both parts are required, because a name built from one of them could be shared by different
    // users.
    if (code.isEmpty() || company.isEmpty())
        return QString();
    // The slashes at both ends let callers append the name straight to a base folder: "D:/Docs"
    // with code "1001" and company line "Firm" becomes "D:/Docs/1001(Firm)/". The base must
    // therefore not end with a slash itself.
    return QLatin1Char('/') + code + QLatin1Char('(') + company + QStringLiteral(")/");
}

ZelkSystemSettingForm::ZelkSystemSettingForm(QWidget *parent)
    : QWidget(parent)
    , m_pUi(new Ui::ZelkSystemSettingForm)
{
    m_pUi->setupUi(this);
    // The system frame is dropped because the title widget made below takes its place, including
    // the close button.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("  设置"));

    const QString appDir = PlatformPaths::applicationDir();
    m_pTitle = new TvCustomDlgTitleWidget(this);
    m_pTitle->setTitleText(windowTitle());
    m_pTitle->setTitleFlag(false);
    m_pTitle->setSkin(appDir + QStringLiteral("/Skin/FileTransfer/titlebackground.png"),
                      appDir + QStringLiteral("/Skin/FileTransfer/titlecolse.png"), 2);
    m_pTitle->setTitleFont(QFont(QStringLiteral("微软雅黑"), 10, QFont::Normal));
    connect(m_pTitle, &TvCustomDlgTitleWidget::signalClickClose, this, &ZelkSystemSettingForm::slotClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pTitle);
    layout->addWidget(m_pUi->widget, 100);
    // The leading dot limits the white background to plain QWidget objects, so buttons, edits and
    // other subclasses keep their own look. The second rule draws the border around the one widget
    // with that object name.
    m_pUi->widget->setStyleSheet(
        QStringLiteral(".QWidget {background-color: #ffffff;} QWidget#widget {border: 1px solid #b3daf7;}  "));

    auto *category = new QPushButton(QStringLiteral("通讯设置"), m_pUi->widgetCategory);
    category->setObjectName(kCategoryKey);
    category->move(25, 10);
    connect(category, &QPushButton::clicked, this, &ZelkSystemSettingForm::slotbtnCommunicateClick);

    // The category strip stays out of sight; its button exists but the single category is opened
    // from code at the end of this constructor.
    m_pUi->widgetCategory->hide();
    m_pUi->stackedWidget->move(136, 0);
    m_pUi->stackedWidgetLeft->move(1, 0);
    // Fixes the height alone, so the resize below sets the starting width without locking it.
    setFixedHeight(491);
    resize(785, 491);

    // Comes last because it fills both stacked widgets, which have to exist by then. It also opens
    // the general page, so the window does not start empty.
    slotbtnCommunicateClick();
}

ZelkSystemSettingForm::~ZelkSystemSettingForm()
{
    // This frees the struct of pointers made by the form designer, not the widgets. Those are
    // children of this form and go with it, as do the panels and pages, so the maps are cleared
    // without deleting anything.
    delete m_pUi;
    m_navPanels.clear();
    m_pages.clear();
}

QString ZelkSystemSettingForm::styleFolder()
{
    return PlatformPaths::applicationDir() + QStringLiteral("/Skin/Common/ToolBar/");
}

QWidget *ZelkSystemSettingForm::currentPage() const
{
    return m_pUi->stackedWidget->currentWidget();
}

void ZelkSystemSettingForm::slotClose()
{
    // Sent before close(), so directly connected receivers run while the window is still open.
    emit sigClose();
    close();
}

void ZelkSystemSettingForm::slotbtnCommunicateClick()
{
    QWidget *panel = m_navPanels.value(kCategoryKey);
    // Clicking the category that is already shown leaves the user on the current page instead of
    // jumping back to the general one.
    if (panel && m_pUi->stackedWidgetLeft->currentWidget() == panel)
        return;
    highlightCategoryButton(kCategoryKey, QStringLiteral("Focus_fuwu.png"));
    if (!panel) {
        panel = new QWidget(m_pUi->stackedWidgetLeft);
        m_pUi->stackedWidgetLeft->addWidget(panel);
        m_navPanels.insert(kCategoryKey, panel);
        // One row per navigation button: the page key, the caption and the slot that opens the
        // page. A new page needs a row here, a key and a slot that calls switchPage.
        struct Nav
        {
            QString key;
            QString text;
            void (ZelkSystemSettingForm::*slot)();
        };
        const Nav navs[] = {
            {kGeneralKey, QStringLiteral("常规设置"), &ZelkSystemSettingForm::slotbtnGeneralClick},
            {kFileTransferKey, QStringLiteral("文件传输"), &ZelkSystemSettingForm::slotbtnFileTransferClick},
            {kWebDocKey, QStringLiteral("云文档"), &ZelkSystemSettingForm::slotbtnWebDocClick},
            {kNetworkKey, QStringLiteral("网络设置"), &ZelkSystemSettingForm::slotbtnNetworkClick},
            {kTaskKey, QStringLiteral("任务"), &ZelkSystemSettingForm::slotbtnTaskClick},
        };
        // Buttons are 45 high and stacked without gaps, so the five rows start at 0, 45, 90, 135
        // and 180.
        int y = 0;
        for (const Nav &nav : navs) {
            auto *button = new QPushButton(nav.text, panel);
            // The object name has to be the page key, since switchPage passes that key to
            // highlightNavButton to pick the button.
            button->setObjectName(nav.key);
            button->setGeometry(0, y, 135, 45);
            connect(button, &QPushButton::clicked, this, nav.slot);
            y += 45;
        }
    }
    m_pUi->stackedWidgetLeft->setCurrentWidget(panel);
    // Opening the category leads to its first page. The panel must already be in the map, because
    // the page switch highlights a button on it.
    slotbtnGeneralClick();
}

void ZelkSystemSettingForm::highlightNavButton(QWidget *panel, const QString &buttonName)
{
    if (!panel || buttonName.isEmpty())
        return;
    // The whole style sheet is replaced by the base file plus one rule for the chosen button. That
    // is also what clears the previous highlight, so no button has to be reset separately.
    panel->setStyleSheet(readStyleFile(QStringLiteral("settingleft.qss")) + QStringLiteral("QPushButton#")
                         + buttonName + QStringLiteral(" {  background-color:#ffffff; }"));
}

void ZelkSystemSettingForm::highlightCategoryButton(const QString &buttonName, const QString &imageName)
{
    if (buttonName.isEmpty())
        return;
    // Same scheme as for the navigation buttons: base style plus one rule, here with a text colour
    // and a picture. The picture path is absolute, built from styleFolder(), so it does not depend
    // on the working directory.
    m_pUi->widgetCategory->setStyleSheet(readStyleFile(QStringLiteral("setting.qss")) + QStringLiteral("QPushButton#")
                                         + buttonName + QStringLiteral(" {color : rgb(69, 146, 240); ")
                                         + QStringLiteral("  background-image: url(") + styleFolder() + imageName
                                         + QStringLiteral(");") + QStringLiteral(" }"));
}

void ZelkSystemSettingForm::applyPageStyle(QWidget *page, const QString &fileName)
{
    if (!page || fileName.isEmpty())
        return;
    page->setStyleSheet(readStyleFile(fileName));
}

void ZelkSystemSettingForm::switchPage(const QString &key, PageBuilder builder)
{
    // Null on the first visit, which leads to the build below. Later visits reuse the page, so a
    // half-finished entry or a chosen button is still there.
    QWidget *page = m_pages.value(key);
    if (page && m_pUi->stackedWidget->currentWidget() == page)
        return;
    highlightNavButton(navPanel(), key);
    if (!page) {
        page = new QWidget(m_pUi->stackedWidget);
        m_pUi->stackedWidget->addWidget(page);
        m_pages.insert(key, page);
        // The network page has two group boxes, proxy and timeouts, and stacks them; the other
        // pages hold a single group. The casts give both branches of the conditional one common
        // type.
        QBoxLayout *layout = key == kNetworkKey ? static_cast<QBoxLayout *>(new QVBoxLayout(page))
                                                : static_cast<QBoxLayout *>(new QHBoxLayout(page));
        // The layout has to be in place before the builder runs, because every builder adds its
        // group through page->layout().
        layout->setContentsMargins(20, 10, 20, 20);
        (this->*builder)(page);
        // The task page shares the style of the network page; the general, file transfer and cloud
        // document pages use the other one.
        const bool network = key == kNetworkKey || key == kTaskKey;
        applyPageStyle(page, network ? kNetworkStyle : kFileTransferStyle);
    } else if (key == kWebDocKey) {
        // The cloud document folder belongs to the signed-in user, so it is read again when the
        // page is reopened. On the first visit the builder does this itself. The other pages keep
        // what they showed before.
        readWebDocFolder();
    }
    m_pUi->stackedWidget->setCurrentWidget(page);
}

bool ZelkSystemSettingForm::saved(bool ok, const QString &where)
{
    // Passes the result through, so a caller can warn and choose its recovery in one condition.
    // The place is shown with the separators of the platform, though it is kept with "/".
    if (!ok)
        showWarningBox(this, QString(), saveFailedText().arg(QDir::toNativeSeparators(where)));
    return ok;
}

QString ZelkSystemSettingForm::chooseFolder(const QString &startFolder)
{
    // Callers take an empty result as a cancelled choice and change nothing.
    return ZelkFileDialog::existingDirectory(this, QStringLiteral("选择目录"), QStringLiteral("settings"), startFolder);
}

// ---------------------------------------------------------------- general

void ZelkSystemSettingForm::slotbtnGeneralClick()
{
    switchPage(kGeneralKey, &ZelkSystemSettingForm::buildGeneralPage);
}

void ZelkSystemSettingForm::buildGeneralPage(QWidget *page)
{
    auto *group = new QGroupBox(QStringLiteral("常规设置"), page);
    page->layout()->addWidget(group);
    label(QStringLiteral("登\u3000\u3000录"), group, 35, 32);
    m_pAutoStartCheck = placed(new QCheckBox(QStringLiteral("开机自动启动"), group), 100, 33);
    // Shows what the registry holds and not a remembered setting, so an entry removed from outside
    // appears as unchecked.
    m_pAutoStartCheck->setChecked(isAutoStartSet());
    connect(m_pAutoStartCheck, &QCheckBox::clicked, this, &ZelkSystemSettingForm::slotCheckAuto);

    label(QStringLiteral("软件管家"), group, 35, 70);
    m_pSoftMgrDefaultRadio = placed(new QRadioButton(QStringLiteral("默认安装"), group), 100, 70);
    m_pSoftMgrDefaultRadio->setToolTip(QStringLiteral("勾选设置软件管家默认安装"));
    m_pSoftMgrManualRadio = placed(new QRadioButton(QStringLiteral("手动安装"), group), 100, 100);
    m_pSoftMgrManualRadio->setToolTip(QStringLiteral("勾选设置软件管家手动安装"));
    showSoftMgrChoice();
    // The slots hang on clicked, which setChecked does not emit. Code can therefore set or restore
    // a button without starting another write.
    connect(m_pSoftMgrDefaultRadio, &QRadioButton::clicked, this, &ZelkSystemSettingForm::slotcheckSoftMgrSclient);
    connect(m_pSoftMgrManualRadio, &QRadioButton::clicked, this, &ZelkSystemSettingForm::slotcheckSoftMgrMan);
}

bool ZelkSystemSettingForm::isAutoStartSet()
{
    // Any non-empty entry counts as set, whatever path it contains. A missing value reads as empty
    // text and means off.
    return !PlatformRegistry::value(PlatformAutoStart::runKeyPath(), kRunValue).toString().isEmpty();
}

QString ZelkSystemSettingForm::autoStartCommand()
{
    QString path = PlatformRegistry::value(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath).toString();
    if (!path.isEmpty()) {
        // An install path may or may not end with a separator, so one is added and a double one is
        // folded afterwards: "C:\Zelk\" becomes "C:/Zelk//ZelkLoader.exe" and then
        // "C:/Zelk/ZelkLoader.exe".
        path = slashed(path + QStringLiteral("/ZelkLoader.exe"));
        path.replace(QStringLiteral("//"), QStringLiteral("/"));
    } else {
        // Three levels above the program folder: the installation root.
        path = QDir::cleanPath(QDir(PlatformPaths::applicationDir() + QStringLiteral("/../../..")).absolutePath())
            + QStringLiteral("/ZelkLoader.exe");
    }
    // The quotes keep a path with spaces together as the program name, apart from the argument
    // behind it.
    return QLatin1Char('"') + path + QStringLiteral("\" -AutoRun");
}

void ZelkSystemSettingForm::slotCheckAuto()
{
    const QString runKey = PlatformAutoStart::runKeyPath();
    // Stays true when the box is cleared and no entry exists: there is nothing to remove, so no
    // warning appears.
    bool ok = true;
    if (m_pAutoStartCheck->isChecked())
        ok = PlatformRegistry::setString(runKey, kRunValue, autoStartCommand());
    else if (PlatformRegistry::contains(runKey, kRunValue))
        ok = PlatformRegistry::removeValue(runKey, kRunValue);
    // After a failed write the box returns to what the registry really holds.
    if (!saved(ok, runKey + QLatin1Char('\\') + kRunValue))
        m_pAutoStartCheck->setChecked(isAutoStartSet());
    // Sent for switching on and off alike, and also when the write failed.
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("设置/开机自动启动"), QStringLiteral("主程序"), QString());
}

// The two buttons exclude each other and the manual one is set second: a
// missing key reads as "true" for the first and "false" for the second and
// ends with "手动安装"; a text other than "true" or "false" selects neither.
void ZelkSystemSettingForm::showSoftMgrChoice()
{
    const bool manual = configIniValue(kSoftMgrKey, QStringLiteral("false")) == QLatin1String("false");
    const bool automatic = !manual && configIniValue(kSoftMgrKey, QStringLiteral("true")) == QLatin1String("true");
    setRadio(m_pSoftMgrDefaultRadio, automatic);
    setRadio(m_pSoftMgrManualRadio, manual);
}

void ZelkSystemSettingForm::slotcheckSoftMgrSclient(bool)
{
    // The buttons change before the write. If that fails, showSoftMgrChoice reads the stored value
    // and sets both of them again.
    setRadio(m_pSoftMgrDefaultRadio, true);
    setRadio(m_pSoftMgrManualRadio, false);
    if (!saved(setConfigIniValue(kSoftMgrKey, true), ZelkConfigIni::filePath())) {
        showSoftMgrChoice();
    }
}

void ZelkSystemSettingForm::slotcheckSoftMgrMan(bool)
{
    setRadio(m_pSoftMgrDefaultRadio, false);
    setRadio(m_pSoftMgrManualRadio, true);
    if (!saved(setConfigIniValue(kSoftMgrKey, false), ZelkConfigIni::filePath())) {
        showSoftMgrChoice();
    }
}

// ---------------------------------------------------------- file transfer

void ZelkSystemSettingForm::slotbtnFileTransferClick()
{
    switchPage(kFileTransferKey, &ZelkSystemSettingForm::buildFileTransferPage);
}

void ZelkSystemSettingForm::buildFileTransferPage(QWidget *page)
{
    auto *group = new QGroupBox(QStringLiteral("文件接收"), page);
    page->layout()->addWidget(group);
    label(QStringLiteral("接收目录"), group, 35, 32);
    m_pReceiveDirEdit = placed(new QLineEdit(group), 100, 30);
    // The path is changed through the folder dialog only, which keeps typed text out of
    // config.ini.
    m_pReceiveDirEdit->setReadOnly(true);
    m_pReceiveDirEdit->setFixedWidth(500);
    // Without a stored folder the field shows "Zelk" below the user's documents folder. Older
    // values with "\" are turned to "/" for display.
    m_pReceiveDirEdit->setText(slashed(configIniValue(kReceiveDirKey, defaultReceiveFolder())));
    auto *modify = placed(new QPushButton(QStringLiteral("更改目录"), group), 100, 70);
    auto *open = placed(new QPushButton(QStringLiteral("打开目录"), group), 185, 70);
    connect(modify, &QPushButton::clicked, this, &ZelkSystemSettingForm::slotpbtnModifyDirClick);
    connect(open, &QPushButton::clicked, this, &ZelkSystemSettingForm::slotpbtnOpenDirClick);

    label(QStringLiteral("接收方式"), group, 35, 110);
    m_pAutoReceiveRadio = placed(new QRadioButton(QStringLiteral("自动接收"), group), 100, 110);
    m_pManualReceiveRadio = placed(new QRadioButton(QStringLiteral("手动接收"), group), 100, 140);
    showReceiveMode();
    connect(m_pAutoReceiveRadio, &QRadioButton::clicked, this, &ZelkSystemSettingForm::slotRadioButton11);
    connect(m_pManualReceiveRadio, &QRadioButton::clicked, this, &ZelkSystemSettingForm::slotRadioButton12);
}

void ZelkSystemSettingForm::showReceiveMode()
{
    // "0" and a missing key mean manual receiving. Any other stored text, "1" as well as an
    // unexpected "2", shows as automatic, so one of the two buttons is always checked.
    const bool manual = configIniValue(kReceiveModeKey, QStringLiteral("0")) == QLatin1String("0");
    setRadio(m_pAutoReceiveRadio, !manual);
    setRadio(m_pManualReceiveRadio, manual);
}

void ZelkSystemSettingForm::slotpbtnModifyDirClick()
{
    const QString chosen = slashed(chooseFolder(QString()));
    // A cancelled dialog leaves both the setting and the field as they were.
    if (chosen.isEmpty())
        return;
    // The field follows only after a successful write, so it keeps showing the folder in use.
    // Files received earlier are not moved.
    if (saved(setConfigIniValue(kReceiveDirKey, chosen), ZelkConfigIni::filePath()))
        m_pReceiveDirEdit->setText(chosen);
}

void ZelkSystemSettingForm::slotpbtnOpenDirClick()
{
    // Only an existing folder, and as a folder: a text from config.ini never
    // becomes a program to run.
    const QString folder = slashed(m_pReceiveDirEdit->text());
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        PlatformShell::openUrl(QUrl::fromLocalFile(folder));
}

void ZelkSystemSettingForm::slotRadioButton11()
{
    // Stores "1" for automatic. The click has already switched the buttons, so only a failed write
    // needs them redrawn from the stored mode.
    if (!saved(setConfigIniValue(kReceiveModeKey, QStringLiteral("1")), ZelkConfigIni::filePath()))
        showReceiveMode();
}

void ZelkSystemSettingForm::slotRadioButton12()
{
    if (!saved(setConfigIniValue(kReceiveModeKey, QStringLiteral("0")), ZelkConfigIni::filePath()))
        showReceiveMode();
}

// -------------------------------------------------------- cloud documents

void ZelkSystemSettingForm::slotbtnWebDocClick()
{
    switchPage(kWebDocKey, &ZelkSystemSettingForm::buildWebDocPage);
}

void ZelkSystemSettingForm::buildWebDocPage(QWidget *page)
{
    auto *group = new QGroupBox(QStringLiteral("云文档"), page);
    page->layout()->addWidget(group);
    label(QStringLiteral("下载目录"), group, 35, 32);
    m_pWebDocDirEdit = placed(new QLineEdit(group), 100, 30);
    m_pWebDocDirEdit->setReadOnly(true);
    m_pWebDocDirEdit->setFixedWidth(500);
    auto *modify = placed(new QPushButton(QStringLiteral("更改目录"), group), 100, 70);
    auto *open = placed(new QPushButton(QStringLiteral("打开目录"), group), 185, 70);
    // Kept as members because readWebDocFolder enables or disables both buttons each time the page
    // is reopened.
    m_pWebDocModifyButton = modify;
    m_pWebDocOpenButton = open;
    connect(modify, &QPushButton::clicked, this, &ZelkSystemSettingForm::slotpbtnModifyWebDocDownloadDirClick);
    connect(open, &QPushButton::clicked, this, &ZelkSystemSettingForm::slotpbtnOpenWebDocDownloadDirClick);
    // Has to stay last: it uses the field and both buttons made above.
    readWebDocFolder();
}

void ZelkSystemSettingForm::readWebDocFolder()
{
    const QString iniPath = userConfigFilePath();
    // Changing the folder needs the user's config.ini and the user's sub-folder name, so both must
    // be available. Otherwise the buttons are disabled and the field shows the default folder.
    const bool user = !iniPath.isEmpty() && !userDocFolderName().isEmpty();
    m_pWebDocModifyButton->setEnabled(user);
    m_pWebDocOpenButton->setEnabled(user);
    const QString folder = user ? settingsValue(iniPath, kWebDocDirKey, defaultWebDocFolder()) : defaultWebDocFolder();
    m_pWebDocDirEdit->setText(slashed(folder));
}

bool ZelkSystemSettingForm::checkNewDirectory(const QString &oldFolder, const QString &newFolder)
{
    // Both paths are made absolute and cleaned before comparing, which removes the trailing slash
    // of the user's sub-folder and any "." or ".." parts.
    const QString oldPath = QDir::cleanPath(QFileInfo(slashed(oldFolder)).absoluteFilePath());
    const QString newPath = QDir::cleanPath(QFileInfo(slashed(newFolder)).absoluteFilePath());
    // The same folder again is no error, so the change ends without a message.
    if (oldPath == newPath)
        return false;
    // Copying into a sub-folder of the source would make the copy part of what is being copied.
    // With the old path "D:/Docs/A", the new path "D:/Docs/A/x" is refused, while "D:/Docs/AB"
    // passes because the added slash does not match.
    if (newPath.startsWith(oldPath + QLatin1Char('/'))) {
        showWarningBox(this, QString(), QStringLiteral("目标路径无效，请重新选择"), QStringLiteral("确定"),
                       QStringLiteral("取消"), TvMessageBox::OkOnly);
        return false;
    }
    return true;
}

void ZelkSystemSettingForm::slotpbtnModifyWebDocDownloadDirClick()
{
    const QString docName = userDocFolderName();
    const QString iniPath = userConfigFilePath();
    // The user is looked up again at the click, because the login may have ended since the buttons
    // were enabled.
    if (docName.isEmpty() || iniPath.isEmpty())
        return;
    const QString current = m_pWebDocDirEdit->text();
    QString chosen = slashed(chooseFolder(current));
    if (chosen.isEmpty())
        return;
    // The user's sub-folder name starts with a slash, so one at the end of the choice would be
    // doubled: "D:/Docs/" is cut to "D:/Docs". The size check keeps a bare "/" from becoming
    // empty, which would no longer be a folder.
    while (chosen.size() > 1 && chosen.endsWith(QLatin1Char('/')))
        chosen.chop(1);

    // Only the user's own sub-folder is copied, not the whole download folder, which other users
    // may share.
    const QString oldFolder = current + docName;
    const QString newFolder = chosen + docName;
    if (!checkNewDirectory(oldFolder, newFolder))
        return;

    // A user who has downloaded nothing yet gets an empty sub-folder.
    const bool copied = QFileInfo(oldFolder).isDir() ? copyDirectory(oldFolder, newFolder)
                                                     : QDir().mkpath(newFolder);
    // The setting has not been touched yet, so after a failed copy the old folder stays in use.
    // Parts already copied are left in the new place.
    if (!copied) {
        showWarningBox(this, QString(), QStringLiteral("复制文件失败"), QStringLiteral("确定"), QStringLiteral("取消"),
                       TvMessageBox::OkOnly);
        return;
    }
    // Written only after the copy succeeded, so the setting does not lead to a folder without the
    // user's documents. Nothing here deletes the old folder.
    if (!saved(setSettingsValue(iniPath, kWebDocDirKey, chosen), iniPath))
        return;
    // Goes out after the new folder is stored, so a receiver that reads the setting finds the new
    // value.
    VekMessageCenter::sendMessage(331, QString());
    m_pWebDocDirEdit->setText(chosen);
}

void ZelkSystemSettingForm::slotpbtnOpenWebDocDownloadDirClick()
{
    const QString docName = userDocFolderName();
    if (docName.isEmpty())
        return;
    const QString folder = slashed(m_pWebDocDirEdit->text() + docName);
    // A user who has downloaded nothing may have no sub-folder yet; the click then does nothing.
    if (QFileInfo(folder).isDir())
        PlatformShell::openUrl(QUrl::fromLocalFile(folder));
}

// ---------------------------------------------------------------- network

void ZelkSystemSettingForm::slotbtnNetworkClick()
{
    switchPage(kNetworkKey, &ZelkSystemSettingForm::buildNetworkPage);
}

void ZelkSystemSettingForm::buildNetworkPage(QWidget *page)
{
    auto *proxyGroup = new QGroupBox(QStringLiteral("网络代理"), page);
    page->layout()->addWidget(proxyGroup);
    // The mode buttons get a group box of their own because Qt makes radio buttons exclusive per
    // parent. With the HTTP and SOCKS buttons under the same parent, choosing a type would uncheck
    // the mode.
    auto *choices = new QGroupBox(proxyGroup);
    choices->setObjectName(QStringLiteral("pgropProxy"));
    choices->setGeometry(0, 0, 560, 120);
    const QString texts[3] = {QStringLiteral("不使用代理"), QStringLiteral("使用系统代理设置（推荐）"),
                              QStringLiteral("自定义代理设置（需重启软件）")};
    // The position of a button is also its setting number: showProxyChoice checks the button whose
    // index equals the stored setting. Texts, handlers and the setting values must therefore keep
    // the same order.
    void (ZelkSystemSettingForm::*handlers[3])() = {&ZelkSystemSettingForm::slotRadioButtonNonuse,
                                                 &ZelkSystemSettingForm::slotRadioButtonUseIE,
                                                 &ZelkSystemSettingForm::slotRadioButtonUserDef};
    for (int i = 0; i < 3; ++i) {
        // The three buttons sit at y 30, 60 and 90, inside the box height of 120.
        m_pProxyRadios[i] = placed(new QRadioButton(texts[i], choices), 35, 30 + 30 * i);
        connect(m_pProxyRadios[i], &QRadioButton::clicked, this, handlers[i]);
    }

    // Holds all the fields of the manual proxy, so enabling or disabling this one box switches
    // them together.
    m_pProxySetGroup = new QGroupBox(proxyGroup);
    m_pProxySetGroup->setObjectName(QStringLiteral("pgropProxySet"));
    m_pProxySetGroup->setGeometry(55, 120, 400, 90);
    const ProxyInfo info = ZelkNetworkProxy::GetManualProxyInfo();
    label(QStringLiteral("代理类型:"), m_pProxySetGroup, 0, 2);
    m_pHttpRadio = placed(new QRadioButton(QStringLiteral("HTTP"), m_pProxySetGroup), 65, 0);
    m_pSocksRadio = placed(new QRadioButton(QStringLiteral("SOCKS"), m_pProxySetGroup), 125, 0);
    connect(m_pHttpRadio, &QRadioButton::clicked, this, &ZelkSystemSettingForm::slotRadioButtonHTTP);
    connect(m_pSocksRadio, &QRadioButton::clicked, this, &ZelkSystemSettingForm::slotRadioButtonSOCKS);
    // Needs both type buttons, so it follows their creation.
    showProxyType();

    label(QStringLiteral("服务器:"), m_pProxySetGroup, 0, 32);
    m_pServerEdit = placed(new QLineEdit(info.server, m_pProxySetGroup), 48, 30);
    label(QStringLiteral("端口:"), m_pProxySetGroup, 190, 32);
    m_pPortEdit = placed(new QLineEdit(info.port, m_pProxySetGroup), 220, 30);
    label(QStringLiteral("用户名:"), m_pProxySetGroup, 0, 62);
    m_pUserEdit = placed(new QLineEdit(info.user, m_pProxySetGroup), 48, 60);
    label(QStringLiteral("密码:"), m_pProxySetGroup, 190, 62);
    m_pPasswordEdit = placed(new QLineEdit(info.password, m_pProxySetGroup), 220, 60);
    // Typed characters are readable during the edit and masked once the field loses focus.
    m_pPasswordEdit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    for (QLineEdit *edit : {m_pServerEdit, m_pPortEdit, m_pUserEdit, m_pPasswordEdit}) {
        edit->setFixedWidth(130);
        // A long server name shows its start, not its end.
        edit->setCursorPosition(0);
    }
    // editingFinished comes on Enter and on leaving the field, not on each key, so half-typed
    // values are not stored. setText does not emit it, which lets the slots restore a text without
    // being called again.
    connect(m_pServerEdit, &QLineEdit::editingFinished, this, &ZelkSystemSettingForm::slotEditServerEdited);
    connect(m_pPortEdit, &QLineEdit::editingFinished, this, &ZelkSystemSettingForm::slotEditPortEdited);
    connect(m_pUserEdit, &QLineEdit::editingFinished, this, &ZelkSystemSettingForm::slotEditUserNameEdited);
    connect(m_pPasswordEdit, &QLineEdit::editingFinished, this, &ZelkSystemSettingForm::slotEditPasswordEdited);
    // The boxes inside are placed by hand, so the group has no layout to report their size. The
    // lower box ends at 120 + 90 = 210, and 220 leaves a small margin.
    proxyGroup->setMinimumHeight(220);
    // Both the mode buttons and the manual proxy box must exist by now, as this call sets them.
    showProxyChoice();

    auto *timeoutGroup = new QGroupBox(QStringLiteral("网络超时"), page);
    page->layout()->addWidget(timeoutGroup);
    const QString serverTip = QStringLiteral(
        "包括从服务器获取项目任务列表、提交任务、获取云文档文件列表等网络数据请求，超时后为请求失败。");
    const QString userTip = QStringLiteral("文件传输时，请求连接对方电脑的超时时间，超时后为连接失败。");
    // One row per timeout field. The edit entry is the address of the member that receives the new
    // field, so the loop can fill m_pServerTimeEdit and m_pUserTimeEdit with the same code.
    struct Row
    {
        QString text;
        QString tip;
        QString key;
        int fallback;
        int y;
        QLineEdit **edit;
        void (ZelkSystemSettingForm::*slot)();
    };
    const Row rows[] = {
        {QStringLiteral("网络连接请求超时:"), serverTip, kServerTimeoutKey, kServerTimeoutDefault, 30,
         &m_pServerTimeEdit, &ZelkSystemSettingForm::slotEditServerTimeEdited},
        {QStringLiteral("文件传输连接超时:"), userTip, kUserTimeoutKey, kUserTimeoutDefault, 60, &m_pUserTimeEdit,
         &ZelkSystemSettingForm::slotEditUserTimeEdited},
    };
    for (const Row &row : rows) {
        label(row.text, timeoutGroup, 35, row.y + 2)->setToolTip(row.tip);
        auto *edit = placed(new QLineEdit(timeoutGroup), 145, row.y);
        // Ends before the unit label at x 290.
        edit->setFixedWidth(140);
        edit->setToolTip(row.tip);
        // Limits the entry to digits that fit an int. Values from 0 to 2 pass here and are
        // replaced in storeTimeout, since a number such as 15 has to begin with a digit below the
        // minimum.
        edit->setValidator(new QIntValidator(0, INT_MAX, edit));
        edit->setText(QString::number(shownTimeout(row.key, row.fallback)));
        label(QStringLiteral("秒"), timeoutGroup, 290, row.y + 2);
        connect(edit, &QLineEdit::editingFinished, this, row.slot);
        *row.edit = edit;
    }
}

void ZelkSystemSettingForm::showProxyChoice()
{
    const int choice = ZelkNetworkProxy::GetProxySetting();
    // All three buttons are set one by one, so a stored number outside 0 to 2 leaves none of them
    // checked.
    for (int i = 0; i < 3; ++i)
        setRadio(m_pProxyRadios[i], i == choice);
    m_pProxySetGroup->setEnabled(choice == ProxySettingManual);
}

void ZelkSystemSettingForm::showProxyType()
{
    const int type = ZelkNetworkProxy::GetManualProxyInfo().type;
    // Each button is compared with its own type; a stored type that is neither of the two leaves
    // both unchecked.
    setRadio(m_pHttpRadio, type == ProxyTypeHttp);
    setRadio(m_pSocksRadio, type == ProxyTypeSocks5);
}

void ZelkSystemSettingForm::storeProxyChoice(int choice)
{
    ZelkNetworkProxy::SetProxySetting(ProxySetting(choice));
    // The exported setter reports nothing; the store is read back.
    if (!saved(ZelkNetworkProxy::GetProxySetting() == choice, proxyStore())) {
        // Puts the buttons and the state of the manual box back to the stored choice, and skips
        // applying a proxy that was not stored.
        showProxyChoice();
        return;
    }
    // The manual fields open only once the choice is stored; for the two other choices they are
    // greyed but keep their texts.
    m_pProxySetGroup->setEnabled(choice == ProxySettingManual);
    // Direct and system proxy take effect for the next connections; the
    // manual proxy waits for a restart, as the choice's text says.
    if (choice != ProxySettingManual)
        ZelkNetworkProxy::SetApplicationProxy();
}

void ZelkSystemSettingForm::slotRadioButtonNonuse()
{
    storeProxyChoice(ProxySettingNone);
}

void ZelkSystemSettingForm::slotRadioButtonUseIE()
{
    storeProxyChoice(ProxySettingSystem);
}

void ZelkSystemSettingForm::slotRadioButtonUserDef()
{
    storeProxyChoice(ProxySettingManual);
}

void ZelkSystemSettingForm::slotRadioButtonHTTP()
{
    ZelkNetworkProxy::SetProxyType(ProxyTypeHttp);
    // The setter's effect is checked by reading the type back, as in storeProxyChoice. On a
    // difference the user is warned and the buttons show the stored type.
    if (!saved(ZelkNetworkProxy::GetManualProxyInfo().type == ProxyTypeHttp, proxyStore()))
        showProxyType();
}

void ZelkSystemSettingForm::slotRadioButtonSOCKS()
{
    ZelkNetworkProxy::SetProxyType(ProxyTypeSocks5);
    if (!saved(ZelkNetworkProxy::GetManualProxyInfo().type == ProxyTypeSocks5, proxyStore()))
        showProxyType();
}

void ZelkSystemSettingForm::slotEditServerEdited()
{
    // The field is taken from the signal's sender, so the slot does nothing when it is called
    // directly.
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (!edit)
        return;
    ZelkNetworkProxy::SetProxyServer(edit->text());
    // The stored text has to equal the typed one exactly. If it does not, the field goes back to
    // the stored server name, so it does not show a value that is not in use.
    if (!saved(ZelkNetworkProxy::GetManualProxyInfo().server == edit->text(), proxyStore()))
        edit->setText(ZelkNetworkProxy::GetManualProxyInfo().server);
}

void ZelkSystemSettingForm::slotEditPortEdited()
{
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (!edit)
        return;
    ZelkNetworkProxy::SetProxyPort(edit->text());
    // The port is handled as text from field to store, without a number or range check here.
    if (!saved(ZelkNetworkProxy::GetManualProxyInfo().port == edit->text(), proxyStore()))
        edit->setText(ZelkNetworkProxy::GetManualProxyInfo().port);
}

void ZelkSystemSettingForm::slotEditUserNameEdited()
{
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (!edit)
        return;
    ZelkNetworkProxy::SetProxyUser(edit->text());
    if (!saved(ZelkNetworkProxy::GetManualProxyInfo().user == edit->text(), proxyStore()))
        edit->setText(ZelkNetworkProxy::GetManualProxyInfo().user);
}

void ZelkSystemSettingForm::slotEditPasswordEdited()
{
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (!edit)
        return;
    bool storable = false;
    // A trial run: the scrambled text is thrown away and only the flag counts. It has to come
    // before SetProxyPass, so that a password which cannot be stored does not replace the old one.
    scrambleText(edit->text(), proxyScrambleKey(), &storable);
    if (!storable) {
        // The stored password stays; the field shows it again.
        showInformationBox(this, QStringLiteral("提示"), VekProxyOptionWidget::passwordRefused());
        edit->setText(ZelkNetworkProxy::GetManualProxyInfo().password);
        return;
    }
    ZelkNetworkProxy::SetProxyPass(edit->text());
    // The comparison is between readable texts, since GetManualProxyInfo returns the password in
    // the form shown in the field.
    if (!saved(ZelkNetworkProxy::GetManualProxyInfo().password == edit->text(), proxyStore()))
        edit->setText(ZelkNetworkProxy::GetManualProxyInfo().password);
}

void ZelkSystemSettingForm::storeTimeout(const QString &key, int fallback)
{
    // Works because the two slots below call this directly while their signal is being handled;
    // sender() then still names the edited field.
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (!edit)
        return;
    // toInt gives 0 for a text it cannot read, which falls below the minimum and so ends as the
    // default. With the user timeout, "2" becomes 5, "3" stays 3 and "007" becomes 7.
    int value = edit->text().toInt();
    if (value < kTimeoutMinimum)
        value = fallback;
    // The field shows the corrected number before the write, so the user sees what is being
    // stored. If the write fails, the stored number replaces it.
    edit->setText(QString::number(value));
    if (!saved(setConfigIniValue(key, value), ZelkConfigIni::filePath()))
        edit->setText(QString::number(shownTimeout(key, fallback)));
}

void ZelkSystemSettingForm::slotEditServerTimeEdited()
{
    storeTimeout(kServerTimeoutKey, kServerTimeoutDefault);
}

void ZelkSystemSettingForm::slotEditUserTimeEdited()
{
    storeTimeout(kUserTimeoutKey, kUserTimeoutDefault);
}

// ------------------------------------------------------------------- task

void ZelkSystemSettingForm::slotbtnTaskClick()
{
    switchPage(kTaskKey, &ZelkSystemSettingForm::buildTaskPage);
}

void ZelkSystemSettingForm::buildTaskPage(QWidget *page)
{
    auto *group = new QGroupBox(QStringLiteral("显示模式(重启生效)"), page);
    page->layout()->addWidget(group);
    // A missing key means the tree. Any text other than "true" selects the list, so exactly one of
    // the two buttons starts checked.
    const bool tree = configIniValue(kTreeModeKey, QStringLiteral("true")) == QLatin1String("true");
    m_pTreeRadio = placed(new QRadioButton(QStringLiteral("按项目分类"), group), 35, 30);
    m_pListRadio = placed(new QRadioButton(QStringLiteral("列表模式"), group), 35, 60);
    setRadio(m_pTreeRadio, tree);
    setRadio(m_pListRadio, !tree);
    connect(m_pTreeRadio, &QRadioButton::clicked, this, &ZelkSystemSettingForm::slotRadioButtonTree);
    connect(m_pListRadio, &QRadioButton::clicked, this, &ZelkSystemSettingForm::slotRadioButtonList);
}

void ZelkSystemSettingForm::slotRadioButtonTree(bool)
{
    // Clicking the button of the mode already stored ends here, without another write or a second
    // restart message.
    if (configIniValue(kTreeModeKey, QStringLiteral("true")) == QLatin1String("true"))
        return;
    if (!saved(setConfigIniValue(kTreeModeKey, QStringLiteral("true")), ZelkConfigIni::filePath())) {
        setRadio(m_pListRadio, true);
        return;
    }
    // Reached only after a successful write, so a restart is not asked for when nothing was
    // stored.
    showInformationBox(this, QStringLiteral("TorvanZelk"), QStringLiteral("请重启软件，使此选项生效。"),
                       TvMessageBox::OkOnly);
}

void ZelkSystemSettingForm::slotRadioButtonList(bool)
{
    // Uses the same test as buildTaskPage: whatever is not "true" already counts as the list, and
    // an unusual stored text is left as it is.
    if (configIniValue(kTreeModeKey, QStringLiteral("true")) != QLatin1String("true"))
        return;
    if (!saved(setConfigIniValue(kTreeModeKey, QStringLiteral("false")), ZelkConfigIni::filePath())) {
        setRadio(m_pTreeRadio, true);
        return;
    }
    showInformationBox(this, QStringLiteral("TorvanZelk"), QStringLiteral("请重启软件，使此选项生效。"),
                       TvMessageBox::OkOnly);
}
