// zelk_settings_demo <common|tip|multiversion|proxy|clouddisk> [--sample] [--moving] [--grab file.png]
//                    [--quit-after ms]
// zelk_settings_demo system <general|filetransfer|webdoc|network|task> [--sample] ...
// zelk_settings_demo tour [page] ...
// zelk_settings_demo dialog [page] ...
// zelk_settings_demo gallery ...
// zelk_settings_demo feedback <form|busy|thanked|failure> ...
// zelk_settings_demo <about|usercard|usertip|messagebox> ...
//
// Shows one options page in a plain window as wide as the options dialog's
// page column, the system settings window on one of its pages, the
// new-feature tour on one of its pages, the options dialog scrolled to one
// of its six pages, the skin gallery (its last skin being fetched: a skin
// service that is not there leaves the tile asking) or the feedback dialog
// in one of its views (a sample form sent to a little site of the demo's own
// that thanks, fails or never answers), the about box, or the signed-in
// sample user's card or tooltip, or a question box as the program asks it,
// for a look by eye or a screenshot.
// --sample first stores sample values: a manual proxy (proxy and network
// pages), a signed-in user with a download folder and a receive folder
// (system pages), a cache folder of the cloud disk (its page). --moving
// starts a slow move of that cache on the cloud-disk page. The window opens
// where the program would open it, with the program's look. Once it is on
// screen it prints "pictures <count> missing <n> <paths...>" (every picture a
// visible widget names, and picture buttons without their picture), then
// "cramped <n> <problems, ' | ' between>" (texts without room, spin boxes
// without arrows, picture strips shown whole), "title <text>" and
// "window <x> <y> <width> <height>".
#include "App/About/ZelkVersionWidget.h"
#include "App/FloatingBar/ZelkUserInfoTooltip.h"
#include "App/Settings/Options/VekCloudDiskSettingWidget.h"
#include "App/Settings/Options/VekCommonOptionWidget.h"
#include "App/Settings/Feedback/QmTextEdit.h"
#include "App/Settings/Feedback/VekFeedBackFrame.h"
#include "App/Settings/Options/VekMultiVersionWidget.h"
#include "App/Settings/Tour/VekNewFeatureDialog.h"
#include "App/Settings/Tour/VekNewFeatureLabel.h"
#include "App/Settings/Options/VekOptionsSettingDialog.h"
#include "App/Settings/Options/VekProxyOptionWidget.h"
#include "App/Settings/Skins/VekSkinBody.h"
#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkinItemWidget.h"
#include "App/Settings/Skins/VekSkinManager.h"
#include "App/Settings/Skins/VekSkins.h"
#include "App/Settings/Options/VekTipOptionWidget.h"
#include "App/Settings/SystemSettings/ZelkSystemSettingForm.h"
#include "App/UserCard/ZelkUserInfoWidget.h"
#include "Base/ZelkConstants.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Controls/TvSkinPaths.h"
#include "Controls/ZelkLook.h"
#include "ZelkWindowFit.h"
#include "ZelkWindowPictures.h"
#include "Common/http/ZelkProxySettings.h"
#include "Base/ZelkConstants.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Platform/PlatformKnownFolders.h"
#include "Platform/PlatformRegistry.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

const char kUsage[] = "usage: zelk_settings_demo <common|tip|multiversion|proxy|clouddisk> [--sample] [--moving] "
                      "[--grab file.png] [--quit-after ms]\n"
                      "       zelk_settings_demo system <general|filetransfer|webdoc|network|task> [options]\n"
                      "       zelk_settings_demo tour [page] [options]\n"
                      "       zelk_settings_demo dialog [page] [options]\n"
                      "       zelk_settings_demo gallery [options]\n"
                      "       zelk_settings_demo feedback <form|busy|thanked|failure> [options]\n"
                      "       zelk_settings_demo <about|usercard|usertip|messagebox> [options]\n";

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
    if (name == QLatin1String("clouddisk"))
        return new VekCloudDiskSettingWidget(parent);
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

// A cache folder of the cloud disk with files in it; files more make a
// move that lasts a while.
void storeCloudDiskSample(int files)
{
    const QString cache = QDir::homePath() + QStringLiteral("/云U盘缓存/Torvan云U盘");
    QDir().mkpath(cache + QStringLiteral("/文档"));
    for (int i = 0; i < files; ++i) {
        QFile f(cache + QStringLiteral("/文档/文件%1.txt").arg(i));
        if (f.open(QIODevice::WriteOnly))
            f.write("sample\n");
    }
    PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("CloudDiskCache"), cache);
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

// The gallery with its last skin being fetched from a skin service that is
// not there: the tile stays grey and busy.
QWidget *galleryWindow()
{
    setConfigIniValue(ZelkSiteSettings::SkinWebsiteKey, QStringLiteral("http://127.0.0.1:9"));
    VekSkinInfo *last = VekSkins::instance()->skinList().constLast();
    if (last != VekSkins::instance()->currentSkin()) {
        last->bDownloaded = false;
        last->strDownloadUrl.clear();
        last->nPage = 1;
    }
    auto *gallery = new VekSkinManager;
    const QVector<VekSkinItemWidget *> tiles = gallery->body()->tiles();
    if (!tiles.isEmpty() && tiles.constLast()->skinInfo() == last)
        QTimer::singleShot(100, tiles.constLast(), &VekSkinItemWidget::slotOnItemClicked);
    return gallery;
}

// A little site for the feedback form: thanks (302), fails (500) or reads
// the form and never answers.
QTcpServer *feedbackSite(const QString &view, QObject *parent)
{
    auto *server = new QTcpServer(parent);
    if (!server->listen(QHostAddress::LocalHost))
        return server;
    QObject::connect(server, &QTcpServer::newConnection, server, [server, view] {
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, view] {
                const QByteArray seen = socket->readAll();
                // The form's end closes the request.
                if (!seen.endsWith("--7dd581970746\r\n") || view == QLatin1String("busy"))
                    return;
                socket->write(view == QLatin1String("thanked")
                                  ? "HTTP/1.1 302 Found\r\nLocation: /suggest.cxml\r\nContent-Length: 0\r\n\r\n"
                                  : "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    setConfigIniValue(ZelkSiteSettings::OnlineServiceSiteKey, QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort()));
    return server;
}

QWidget *feedbackWindow(const QString &view)
{
    if (view != QLatin1String("form") && view != QLatin1String("busy") && view != QLatin1String("thanked")
        && view != QLatin1String("failure"))
        return nullptr;
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
        login->login();
    auto *dialog = new VekFeedBackFrame;
    feedbackSite(view, dialog);
    dialog->kindBox()->setCurrentText(QStringLiteral("产品建议"));
    dialog->subCategoryBox()->setCurrentText(QStringLiteral("工作台客户端"));
    dialog->descriptionEdit()->setPlainText(QStringLiteral("希望文件传输窗口可以直接拖入整个文件夹，并显示每个文件的进度。"));
    if (view != QLatin1String("form"))
        QTimer::singleShot(100, dialog, &VekFeedBackFrame::slotComitSuggtionClicked);
    return dialog;
}

// The sample user signed in, as the cards show them.
VekLoginRecord signInSampleUser()
{
    VekLoginRecord record;
    record.loginCode = QStringLiteral("zhangwei");
    record.userName = QStringLiteral("张伟");
    record.accountLine = QStringLiteral("13800138000");
    record.companyLine = QStringLiteral("北京托文工程造价咨询有限公司研发部");
    record.employeeId = QStringLiteral("10086");
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
        login->login();
    if (VekLoginOptionIntf *intf = VekLoginLibrary::loginOptionIntf())
        intf->setCurrentUser(record);
    return record;
}

QWidget *userWindow(const QString &name)
{
    const VekLoginRecord record = signInSampleUser();
    if (name == QLatin1String("usercard")) {
        // As the toolbar's user tile shows it: a popup without parent.
        auto *card = new ZelkUserInfoWidget;
        card->setWindowFlags(Qt::Popup);
        card->setUserInfo(record, QString(), 2);
        // Below the toolbar's user tile, as the tile places it.
        card->move(360, 26);
        return card;
    }
    // Beside the floating toolbar's picture, as the bar places it.
    auto *tip = new ZelkUserInfoTooltip;
    tip->refresh();
    tip->move(600, 120);
    return tip;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ZelkLook::applyToApplication();
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.at(1).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "%s", kUsage);
        return 64;
    }
    const QString name = args.at(1);
    const QString second = args.size() > 2 && !args.at(2).startsWith(QLatin1Char('-')) ? args.at(2) : QString();
    const bool sample = args.contains(QStringLiteral("--sample"));
    const bool moving = args.contains(QStringLiteral("--moving"));

    QWidget *window = nullptr;
    VekNewFeatureDialog *tour = nullptr;
    if (name == QLatin1String("system")) {
        if (sample)
            storeSystemSample();
        window = systemWindow(second);
    } else if (name == QLatin1String("dialog")) {
        if (sample)
            storeCloudDiskSample(3);
        auto *dialog = new VekOptionsSettingDialog;
        // As the menu does: the page is chosen before the dialog shows.
        dialog->showCategory(second.toInt());
        window = dialog;
    } else if (name == QLatin1String("tour")) {
        window = tour = new VekNewFeatureDialog;
    } else if (name == QLatin1String("gallery")) {
        window = galleryWindow();
    } else if (name == QLatin1String("feedback")) {
        window = feedbackWindow(second);
    } else if (name == QLatin1String("messagebox")) {
        // As the program's boxes are made (the close strip of the skin).
        window = new TvMessageBox(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确定要退出TorvanZelk吗？"),
                                  QString(), skinImagePath(ZelkSkinImages::Close), 2, QStringLiteral("确定"),
                                  QStringLiteral("取消"), TvMessageBox::OkCancel);
    } else if (name == QLatin1String("about")) {
        window = new ZelkVersionWidget;
    } else if (name == QLatin1String("usercard") || name == QLatin1String("usertip")) {
        window = userWindow(name);
    } else {
        if (sample && name == QLatin1String("proxy"))
            storeProxySample();
        if (sample && name == QLatin1String("clouddisk"))
            storeCloudDiskSample(moving ? 150 : 3);
        if (moving)
            setConfigIniValue(QStringLiteral("CloudDisk/MovePauseMs"), 8);
        window = optionsWindow(name);
    }
    if (!window) {
        std::fprintf(stderr, "no page named %s %s\n%s", qPrintable(name), qPrintable(second), kUsage);
        return 64;
    }
    window->show();

    // The tour slides to the page asked for as the mouse entering its dot
    // would; the picture is taken after the slide.
    int settle = name == QLatin1String("gallery") || name == QLatin1String("feedback") ? 900 : 300;
    const int tourPage = second.toInt();
    if (tour && tourPage > 0 && tourPage < tour->dots().size()) {
        QTimer::singleShot(100, tour, [tour, tourPage] { tour->clickedMinor(tour->dots().at(tourPage)); });
        settle = 800;
    }

    // The cloud-disk page moves its cache to a new folder as the user's
    // choice would; the picture is taken while the files go.
    if (moving) {
        if (auto *cloudDisk = window->findChild<VekCloudDiskSettingWidget *>()) {
            const QString target = QDir::homePath() + QStringLiteral("/新磁盘");
            QDir().mkpath(target);
            cloudDisk->setFolderChooser([target](QWidget *, const QString &) { return target; });
            QTimer::singleShot(100, cloudDisk, &VekCloudDiskSettingWidget::slotOnBtnChangePathClicked);
            settle = 1500;
        }
    }

    const QString grab = option(args, QStringLiteral("--grab"));
    const int quitAfter = option(args, QStringLiteral("--quit-after")).toInt();
    QTimer::singleShot(settle, window, [window, grab] {
        const QRect frame = window->frameGeometry();
        int count = 0;
        const QStringList missing = zelkMissingPictures(window, &count);
        std::printf("pictures %d missing %d %s\n", count, int(missing.size()), qPrintable(missing.join(QLatin1Char(' '))));
        const QStringList cramped = zelkWindowFitProblems(window);
        std::printf("cramped %d %s\n", int(cramped.size()), qPrintable(cramped.join(QStringLiteral(" | "))));
        std::printf("title %s\n", qPrintable(window->windowTitle()));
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
