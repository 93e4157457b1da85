#pragma once

// Named constants shared by every deliverable. A value is spelled here once
// and always used by name.

#include <QString>
#include <QStringList>

namespace ZelkRegKeys {
// Current skin (values Name, Path); read by the updater too.
inline const QString Skin = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Zelk\\Skin");
// Install progress, read by the updater.
inline const QString InstallProgress = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk\\Install\\Progress");
inline const QString Channels = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Zelk\\Channels");
inline const QString Root = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk");
} // namespace ZelkRegKeys

namespace ZelkRegPaths {
inline const QString Root = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk");
inline const QString Apps = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk\\Apps");
inline const QString Skin = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk\\Skin");
inline const QString Channels = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk\\Channels");
inline const QString Options = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk\\Options");
// The set holds the Options path under two names.
inline const QString ProxyOptions = Options;
inline const QString Debug = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk\\Debug");
inline const QString InternetSettings = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
} // namespace ZelkRegPaths

// The user-experience option of the common settings page, a boolean
// ("true"/"false") under ZelkRegPaths::Root; missing means taking part.
namespace ZelkUserExperienceSetting {
inline const QString KeyPath = ZelkRegPaths::Root;
inline const QString Value = QStringLiteral("InUserExperience");
} // namespace ZelkUserExperienceSetting

namespace ZelkCommonConstants {
inline const QString UpdateMutexName = QStringLiteral("ZelkUpdate-{1422A2FA-CE15-46BE-8242-169919D3089B}");
inline const QString SoftMgrMutexName = QStringLiteral("SINGLETON_TVSOFTMGR_{DB83E54A-4F10-4640-A29E-DCD6666EFB29}");
inline const QString LoginOptionFileName = QStringLiteral("vekloginoption.xml");
inline const QString SkinKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk\\Skin");

// Value of ZelkRegPaths::Root: the installation folder.
inline const QString InstallPath = QStringLiteral("InstallPath");

inline const QString UseProxy = QStringLiteral("UseProxy");
inline const QString ProxyType = QStringLiteral("ProxyType");
inline const QString ProxyServer = QStringLiteral("ProxyServer");
inline const QString ProxyPort = QStringLiteral("ProxyPort");
inline const QString ProxyUser = QStringLiteral("ProxyUser");
inline const QString ProxyPass = QStringLiteral("ProxyPass");

// Default of the proxy-password scrambler key; the key itself is a setting
// (see proxyScrambleKey()), this is only its value when nothing overrides it.
inline const QString DefaultProxyScrambleKey = QStringLiteral("HolmPasteKiv9");

inline const QString VerticalScrollBarStyle = QStringLiteral(
    "QScrollBar::handle:vertical {background: #a3a3a3;border: 0px solid red;border-radius:3px;max-width: 8px;min-height: 50px;}"
    "QScrollBar::vertical {border:0px solid grey;width: 8px;margin:0px 1px 0px 0px}");
// %1: the down-arrow image. "border:px" in the second scroll-bar rule is kept.
inline const QString ComboBoxStyle = QStringLiteral(
    "QComboBox{border:1px solid gray;}QComboBox QAbstractItemView::item{height:30px;}"
    "QComboBox::down-arrow{image:url(%1);}QComboBox::drop-down{border:0px;}"
    "QScrollBar::handle:vertical {background: #a3a3a3;border: 0px solid grey;border-radius:3px;max-width: 8px;min-height: 50px;}"
    "QScrollBar::vertical {border:px solid grey;width: 8px;margin:0px 1px 0px 0px}");
// %1 normal image, %2 hover image.
inline const QString TwoStateButtonStyle = QStringLiteral(
    "QPushButton{border-image:url(%1) 0px 0px no-repeat;color:#525252;}"
    "QPushButton:hover{border-image:url(%2) -60px 0px no-repeat;color:#525252;}");
} // namespace ZelkCommonConstants

// The web sites are settings: a "config.ini" key each, with a built-in
// default. The defaults are loopback addresses where the stand-in services
// listen, so nothing leaves the machine unless an installation says so.
namespace ZelkSiteSettings {
inline const QString CloudWebsiteKey = QStringLiteral("cloudWebsite");
inline const QString CloudWebsiteDefault = QStringLiteral("http://127.0.0.1:18080");
// Base address of the API paths when no other is configured.
inline const QString CompanionWebsiteKey = QStringLiteral("companionWebsite");
inline const QString CompanionWebsiteDefault = QStringLiteral("http://127.0.0.1:18080");
// Host of the online service, used by its sign-on worker.
inline const QString OnlineServiceSiteKey = QStringLiteral("onlineServiceSite");
inline const QString OnlineServiceSiteDefault = QStringLiteral("http://127.0.0.1:18081");
// The other sites the deliverables call, all served by the web-services
// stand-in's main port unless an installation says otherwise.
inline const QString LogWebsiteKey = QStringLiteral("logWebsite");
inline const QString VipWebsiteKey = QStringLiteral("VipWebsite");
inline const QString CloudWebsiteUpdateKey = QStringLiteral("cloudWebsiteUpdate");
inline const QString AccountApiWebsiteKey = QStringLiteral("accountApiWebsite");
inline const QString AccountWebsiteKey = QStringLiteral("accountWebsite");
inline const QString SkinWebsiteKey = QStringLiteral("skinWebsite");
inline const QString StandinWebsiteDefault = QStringLiteral("http://127.0.0.1:18080");
// "host:port" whose reachability stands for "the Internet is reachable".
inline const QString InternetCheckHostKey = QStringLiteral("Network/InternetCheckHost");
inline const QString InternetCheckHostDefault = QStringLiteral("127.0.0.1:18080");
inline const QString InternetCheckTimeoutKey = QStringLiteral("Network/InternetCheckTimeout");
inline constexpr int InternetCheckTimeoutDefaultMs = 3000;
} // namespace ZelkSiteSettings

// Timings of the usage-record uploader, "config.ini" keys in milliseconds:
// the rhythm of its worker, the longest pause after failures (the pause
// doubles from the rhythm) and how long the end of the program waits for
// the records still queued.
namespace ZelkUsageLogSettings {
inline const QString PeriodKey = QStringLiteral("UsageLog/PeriodMs");
inline constexpr int PeriodDefaultMs = 3000;
inline const QString RetryCapKey = QStringLiteral("UsageLog/RetryCapMs");
inline constexpr int RetryCapDefaultMs = 60000;
inline const QString ExitWaitKey = QStringLiteral("UsageLog/ExitWaitMs");
inline constexpr int ExitWaitDefaultMs = 2000;
// Records beyond this many push out the oldest.
inline constexpr int MaxQueued = 1000;
} // namespace ZelkUsageLogSettings

// Images of the common skin, relative to the application folder.
namespace ZelkSkinImages {
inline const QString TitleBackground = QStringLiteral("/Skin/Common/皮肤背景.png");
inline const QString Close = QStringLiteral("/Skin/Common/关闭.png");
inline const QString Information = QStringLiteral("/Skin/Common/信息.png");
inline const QString Warning = QStringLiteral("/Skin/Common/提示.png");
inline const QString Question = QStringLiteral("/Skin/Common/xunwen.png");
// Close images of the base dialogs, in the document-page channel's folder.
inline const QString DocIconFolder = QStringLiteral("/../../Channels/ZelkWebDocPage/docicon");
inline const QString CloseForm = QStringLiteral("closeForm.png");
inline const QString CloseFormHover = QStringLiteral("closeForm1.png");
} // namespace ZelkSkinImages

// Value names under ZelkRegPaths::Skin.
namespace ZelkSkinValues {
inline const QString Name = QStringLiteral("Name");
inline const QString Path = QStringLiteral("Path");
} // namespace ZelkSkinValues

namespace ZelkApiPaths {
inline const QString UpdateInfoMain = QStringLiteral("api/client/updateFile/info/0");
inline const QString UpdateInfoUpdater = QStringLiteral("api/client/updateFile/info/1");
inline const QString HeadImageDownload = QStringLiteral("/api/cloud/doc/down/head/");
inline const QString InitJdkStatus = QStringLiteral("/api/employee/getInitJdkStatus");
inline const QString ClientLog = QStringLiteral("/api/client/log");
inline const QString CloudDoc = QStringLiteral("/api/cloud/doc");
inline const QString ImServerInfo = QStringLiteral("/imserver/info");
inline const QString RootKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Zelk");
} // namespace ZelkApiPaths

namespace ZelkToolBarIcons {
inline const QString Folder = QStringLiteral("/Skin/Common/ToolBar/");
inline const QString RenYuan = QStringLiteral("renyuan.png");
inline const QString XiangM = QStringLiteral("xiangm.png");
inline const QString RenWu = QStringLiteral("renwu.png");
inline const QString GongJu = QStringLiteral("gongju.png");
inline const QString YunWd = QStringLiteral("yunwd.png");
inline const QString FuWu = QStringLiteral("fuwu.png");
inline const QString ZhuoMian = QStringLiteral("zhuomian.png");
inline const QString ZiXun = QStringLiteral("zixun.png");
inline const QString WangYe = QStringLiteral("wangye.png");
inline const QString SheZhi = QStringLiteral("shezhi.png");
inline const QString Exit = QStringLiteral("Exit.png");
inline const QString SwitchUser = QStringLiteral("SwitchUser.png");
inline const QString SafeExit = QStringLiteral("SafeExit.png");
inline const QString About = QStringLiteral("About.png");
inline const QString Skin = QStringLiteral("Skin.png");
inline const QString Settings = QStringLiteral("settings.png");
inline const QString Trans = QStringLiteral("Trans.png");
inline const QString ZhuZhi = QStringLiteral("zhuzhi.png");
inline const QString Update = QStringLiteral("update.png");
inline const QString SwitchCompany = QStringLiteral("SwitchCompany.png");
inline const QString CompanyCur = QStringLiteral("CompanyCur.png");
inline const QString CompanyOther = QStringLiteral("CompanyOther.png");
} // namespace ZelkToolBarIcons

inline const QString ZelkPipeName = QStringLiteral("//./Pipe/Vek");
// The last group has 11 hexadecimal digits; the name is used exactly so.
inline const QString ZelkMainMutexName = QStringLiteral("Zelk-{2A81BC55-E64A-4F02-B7FF-AAACB826B74}");

namespace ZelkMessageCenterCommands {
inline const QString ReadMessage = QStringLiteral("MC-ReadMessage:");
inline const QString IgnoreMessage = QStringLiteral("MC-IgnoreMessage:");
} // namespace ZelkMessageCenterCommands

// Settings of the request signature (ZelkHttpUtils): AES-128 key and
// initialisation vector, 32 hexadecimal digits each, in the registry store.
// The defaults are used while the values are absent.
namespace ZelkRequestSignSettings {
inline const QString KeyPath = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk\\Network");
inline const QString KeyValue = QStringLiteral("RequestSignKey");
inline const QString IvValue = QStringLiteral("RequestSignIv");
inline const QString DefaultKeyHex = QStringLiteral("5a656c6b2d5369676e2d4b65792d3031");
inline const QString DefaultIvHex = QStringLiteral("5a656c6b2d5369676e2d49562d2d3031");
} // namespace ZelkRequestSignSettings

// Key and vector of the message-server frame cipher, 32 hexadecimal digits
// each; the message server is configured with the same pair.
namespace ZelkFrameCipherSettings {
inline const QString KeyPath = ZelkRequestSignSettings::KeyPath;
inline const QString KeyValue = QStringLiteral("FrameCipherKey");
inline const QString IvValue = QStringLiteral("FrameCipherIv");
inline const QString DefaultKeyHex = QStringLiteral("5a6b342d4c6d382e5071325f57763678");
inline const QString DefaultIvHex = QStringLiteral("6854336e42372d7852312e6346355f71");
} // namespace ZelkFrameCipherSettings

inline const QString ZelkUserAgent = QStringLiteral(
    "Mozilla/5.0 (Windows NT 6.3; WOW64) AppleWebKit/537.1 (KHTML, like Gecko) Chrome/21.0.1180.89 Safari/537.1");

inline const QString ZelkDarkMenuStyle = QStringLiteral(
    "QMenu {background-color: black;border: 1px solid gray;color: white;padding: 1px;}"
    "QMenu::item {padding: 2px 25px 2px 20px;border: 1px solid transparent;}"
    "QMenu::item:disabled {color: #666666;}"
    "QMenu::item:selected {border-color: gray;background: #222222;}"
    "QMenu::icon:checked {}"
    "QMenu::separator {height: 1px;background: #222222;margin-left: 10px;margin-right: 10px;margin-top: 1px;margin-bottom: 1px;}"
    "QMenu::indicator {width: 13px;height: 13px;}");

namespace ZelkThreadCrashMessages {
inline const QString DuringRun = QStringLiteral("线程执行崩溃");
inline const QString DuringStop = QStringLiteral("线程终止崩溃");
} // namespace ZelkThreadCrashMessages

// The main program as the updater and the update prompt find it: the
// application folder + "/../Bin/Zelk.exe", the Windows name mapped to the
// program here ("/" stays the separator).
QString mainProgramExePath();

// Browsers in order of preference (display or executable names).
inline const QStringList ZelkBrowserList = {
    QStringLiteral("Google Chrome"), QStringLiteral("360极速浏览器"), QStringLiteral("360安全浏览器"),
    QStringLiteral("Mozilla Firefox"), QStringLiteral("QQBrowser.exe"), QStringLiteral("SogouExplorer.exe"),
    QStringLiteral("Safari"), QStringLiteral("世界之窗浏览器"), QStringLiteral("Internet Explorer")};
