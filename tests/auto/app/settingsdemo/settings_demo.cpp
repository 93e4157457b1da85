// zelk_settings_demo <common|tip|multiversion|proxy> [--sample] [--grab file.png] [--quit-after ms]
// zelk_settings_demo system <general|filetransfer|webdoc|network|task> [--sample] ...
// zelk_settings_demo tour [page] ...
//
// Shows one options page in a plain window as wide as the options dialog's
// page column, the system settings window on one of its pages, or the
// new-feature tour on one of its pages, for a look by eye or a screenshot.
// --sample first stores sample values: a manual proxy (proxy and network
// pages), a signed-in user with a download folder and a receive folder
// (system pages). Prints "window <x> <y> <width> <height>" once the window
// is on screen.
#include "App/Settings/VekCommonOptionWidget.h"
#include "App/Settings/VekMultiVersionWidget.h"
#include "App/Settings/VekNewFeatureDialog.h"
#include "App/Settings/VekNewFeatureLabel.h"
#include "App/Settings/VekProxyOptionWidget.h"
#include "App/Settings/VekTipOptionWidget.h"
#include "App/Settings/ZelkSystemSettingForm.h"
#include "Common/http/ZelkProxySettings.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/login/VekLoginOptionIntf.h"
#include "Common/login/VekLoginRecord.h"
#include "Common/system/ZelkStaticHelpers.h"
#include "Platform/PlatformKnownFolders.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

const char kUsage[] = "usage: zelk_settings_demo <common|tip|multiversion|proxy> [--sample] [--grab file.png] "
                      "[--quit-after ms]\n"
                      "       zelk_settings_demo system <general|filetransfer|webdoc|network|task> [options]\n"
                      "       zelk_settings_demo tour [page] [options]\n";

QWidget *makePage(const QString &name, QWidget *parent)
{
    if (name == QLatin1String("common"))
        return new VekCommonOptionWidget(parent);
    if (name == QLatin1String("tip"))
        return new VekTipOptionWidget(parent);
    if (name == QLatin1String("multiversion"))
        return new VekMultiVersionWidget(parent);
    if (name == QLatin1String("proxy"))
        return new VekProxyOptionWidget(parent);
    return nullptr;
}

// Navigation key of each page of the system settings window.
QString systemPageKey(const QString &name)
{
    if (name == QLatin1String("general"))
        return QStringLiteral("btnBasic");
    if (name == QLatin1String("filetransfer"))
        return QStringLiteral("btnFileTransfer");
    if (name == QLatin1String("webdoc"))
        return QStringLiteral("btnWebDoc");
    if (name == QLatin1String("network"))
        return QStringLiteral("btnNetwork");
    if (name == QLatin1String("task"))
        return QStringLiteral("btnTask");
    return QString();
}

void storeProxySample()
{
    ProxyInfo info;
    info.type = ProxyTypeHttp;
    info.server = QStringLiteral("proxy.example.com");
    info.port = QStringLiteral("3128");
    info.user = QStringLiteral("zhangwei");
    info.password = QStringLiteral("sample");
    writeManualProxyInfo(info);
    writeProxySetting(ProxySettingManual);
}

void storeSystemSample()
{
    storeProxySample();
    const QString docs = PlatformKnownFolders::path(PlatformKnownFolders::Folder::Documents);
    setConfigIniValue(QStringLiteral("FileTransfer/ReceivedfileDir"), docs + QStringLiteral("/Zelk"));
    setConfigIniValue(QStringLiteral("FileTransfer/ReceiveMode"), QStringLiteral("1"));
    if (VekLoginOptionIntf *intf = VekLoginLibrary::loginOptionIntf()) {
        VekLoginRecord record;
        record.loginCode = QStringLiteral("zhangwei");
        record.companyLine = QStringLiteral("研发部");
        record.employeeId = QStringLiteral("10086");
        intf->setCurrentUser(record);
        const QString folder = docs + QStringLiteral("/云文档下载");
        QDir().mkpath(folder + userDocFolderName());
        setSettingsValue(userConfigFilePath(), QStringLiteral("WebDoc/DownloadDir"), folder);
    }
}

QString option(const QStringList &args, const QString &name)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

// The options page in a plain window as the options dialog's scroll area
// shows it: white, pages 491 wide, margins left 10 and top 15.
QWidget *optionsWindow(const QString &name)
{
    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("选项设置 - ") + name);
    window->setObjectName(QStringLiteral("settingsDemo"));
    window->setStyleSheet(QStringLiteral("#settingsDemo { background-color: #FFFFFF; }"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(10, 15, 10, 15);
    QWidget *page = makePage(name, window);
    if (!page) {
        delete window;
        return nullptr;
    }
    page->setFixedWidth(491);
    layout->addWidget(page);
    // The page at its laid-out height.
    window->resize(511, qMax(160, window->sizeHint().height()));
    return window;
}

QWidget *systemWindow(const QString &pageName)
{
    const QString key = systemPageKey(pageName);
    if (key.isEmpty())
        return nullptr;
    auto *form = new ZelkSystemSettingForm;
    if (auto *button = form->navPanel()->findChild<QPushButton *>(key))
        button->click();
    return form;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.at(1).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "%s", kUsage);
        return 64;
    }
    const QString name = args.at(1);
    const QString second = args.size() > 2 && !args.at(2).startsWith(QLatin1Char('-')) ? args.at(2) : QString();
    const bool sample = args.contains(QStringLiteral("--sample"));

    QWidget *window = nullptr;
    VekNewFeatureDialog *tour = nullptr;
    if (name == QLatin1String("system")) {
        if (sample)
            storeSystemSample();
        window = systemWindow(second);
    } else if (name == QLatin1String("tour")) {
        window = tour = new VekNewFeatureDialog;
    } else {
        if (sample && name == QLatin1String("proxy"))
            storeProxySample();
        window = optionsWindow(name);
    }
    if (!window) {
        std::fprintf(stderr, "no page named %s %s\n%s", qPrintable(name), qPrintable(second), kUsage);
        return 64;
    }
    window->move(40, 40);
    window->show();

    // The tour slides to the page asked for as the mouse entering its dot
    // would; the picture is taken after the slide.
    int settle = 300;
    const int tourPage = second.toInt();
    if (tour && tourPage > 0 && tourPage < tour->dots().size()) {
        QTimer::singleShot(100, tour, [tour, tourPage] { tour->clickedMinor(tour->dots().at(tourPage)); });
        settle = 800;
    }

    const QString grab = option(args, QStringLiteral("--grab"));
    const int quitAfter = option(args, QStringLiteral("--quit-after")).toInt();
    QTimer::singleShot(settle, window, [window, grab] {
        const QRect frame = window->frameGeometry();
        std::printf("window %d %d %d %d\n", frame.x(), frame.y(), frame.width(), frame.height());
        std::fflush(stdout);
        if (!grab.isEmpty())
            window->grab().save(grab);
    });
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    const int code = app.exec();
    delete window;
    return code;
}
