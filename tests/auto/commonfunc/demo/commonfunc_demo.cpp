// Shows the shared library's skin dialog, busy animation, hint-text editor,
// number badges and message-centre popup, for a look by eye or a
// screenshot, and fetches a page through the stored proxy. Linked to the
// shared library only.
//
//   zelk_commonfunc_demo [--grab file.png] [--quit-after ms]
//       the window; its skin dialog carries the window property
//       "ZELK_SKIN_DEMO" for other processes to find; prints
//       "skin-window <hex handle>" once it is up
//   zelk_commonfunc_demo --set-proxy TYPE HOST PORT USER PASSWORD
//       stores a manual proxy (TYPE 0 HTTP, 1 SOCKS5) and chooses it
//   zelk_commonfunc_demo --fetch URL
//       applies the stored proxy and prints "fetched <status> <body>" or
//       "failed <error>"
//   zelk_commonfunc_demo --notifications LINK
//       signs in through the login library and shows three push
//       notifications, the newest a link to LINK that asks for a login; prints
//       "notification-link <x> <y>", the screen point of its link, once it
//       has slid in
//   zelk_commonfunc_demo --open-url URL
//       opens the URL in the preferred browser (the failure box when it
//       cannot be started)
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Base/ZelkConstants.h"
#include "CommonFunc/ZelkBasicCustomButton.h"
#include "CommonFunc/ZelkMessageCenter.h"
#include "CommonFunc/ZelkNetworkProxy.h"
#include "CommonFunc/ZelkNewHintLabel.h"
#include "CommonFunc/ZelkNotificationDlg.h"
#include "CommonFunc/TvOauthTorvanUrl.h"
#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"
#include "CommonFunc/ZelkRotateWidget.h"
#include "CommonFunc/ZelkSkinDialog.h"
#include "CommonFunc/ZelkTextEdit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLibrary>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <cstdio>

namespace {

// The message centre hides itself after three seconds; on a busy machine the
// screenshots come later than that, so the demo shows it again each time.
class KeepShown : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide) {
            auto *widget = static_cast<QWidget *>(watched);
            QTimer::singleShot(0, widget, [widget] { widget->show(); });
        }
        return false;
    }
};

class ReceiveDialog : public ZelkSkinDialog
{
public:
    explicit ReceiveDialog(const QString &skinFolder)
        // The dialog's close picture holds one state: the one the library's
        // boxes show on the same light title.
        : ZelkSkinDialog(QStringLiteral("接收文件"), QString(),
                         skinFolder + QStringLiteral("/..") + ZelkSkinImages::DocIconFolder + QLatin1Char('/')
                             + ZelkSkinImages::CloseForm,
                         1, 460, 330)
    {
        auto *layout = new QVBoxLayout(m_pContentWidget);
        layout->setContentsMargins(24, 18, 24, 18);
        layout->setSpacing(12);

        auto *busyRow = new QHBoxLayout;
        m_busy = new ZelkRotateWidget(skinFolder + QStringLiteral("/SuspendedBar/jiaodu/"), 13, m_pContentWidget);
        // The floating bar's busy ring, at the size its frames are drawn.
        m_busy->setFixedSize(80, 80);
        auto *busyText = new QLabel(QStringLiteral("正在接收 工程量清单-二期.xlsx（3.2 MB）…"), m_pContentWidget);
        busyText->setStyleSheet(QStringLiteral("color:#333333; font-size:13px;"));
        busyRow->addWidget(m_busy);
        busyRow->addSpacing(8);
        busyRow->addWidget(busyText, 1);
        layout->addLayout(busyRow);

        auto *noteLabel = new QLabel(QStringLiteral("给发送人留言："), m_pContentWidget);
        noteLabel->setStyleSheet(QStringLiteral("color:#555555; font-size:12px;"));
        layout->addWidget(noteLabel);
        auto *note = new ZelkTextEdit(m_pContentWidget);
        note->SetSimpleQss();
        note->setFixedHeight(70);
        layout->addWidget(note);

        auto *badges = new QGridLayout;
        badges->setHorizontalSpacing(14);
        const QList<QPair<QString, QString>> counts = {{QStringLiteral("待接收"), QStringLiteral("3")},
                                                       {QStringLiteral("未读消息"), QStringLiteral("12")},
                                                       {QStringLiteral("同事请求"), QStringLiteral("00")},
                                                       {QStringLiteral("失败任务"), QStringLiteral("0")}};
        for (int i = 0; i < counts.size(); ++i) {
            auto *label = new QLabel(counts.at(i).first, m_pContentWidget);
            label->setStyleSheet(QStringLiteral("color:#555555; font-size:12px;"));
            auto *badge = new ZelkNewHintLabel(m_pContentWidget);
            badge->slotSetNumber(counts.at(i).second);
            badges->addWidget(label, 0, i * 2);
            badges->addWidget(badge, 0, i * 2 + 1);
        }
        badges->setColumnStretch(counts.size() * 2, 1);
        layout->addLayout(badges);
        layout->addStretch();

        auto *buttons = new QHBoxLayout;
        auto *centre = new ZelkBasicCustomButton(m_pContentWidget);
        centre->setText(QStringLiteral("消息中心"));
        centre->setFixedWidth(80);
        auto *receive = new ZelkBasicCustomButton(m_pContentWidget);
        receive->setText(QStringLiteral("接收"));
        receive->setFixedWidth(70);
        receive->setPressed();
        auto *refuse = new ZelkBasicCustomButton(m_pContentWidget);
        refuse->setText(QStringLiteral("拒绝"));
        refuse->setFixedWidth(70);
        buttons->addWidget(centre);
        buttons->addStretch();
        buttons->addWidget(receive);
        buttons->addSpacing(12);
        buttons->addWidget(refuse);
        layout->addLayout(buttons);

        connect(centre, &QPushButton::clicked, this, [] {
            ZelkMessageCenter::getInstance()->showMsgCenter(QString());
        });
        connect(refuse, &QPushButton::clicked, this, &ZelkSkinDialog::slotClose);
        m_busy->startRotate();
    }

protected:
    void doOnMsgChangeSkin() override { std::printf("skin-hook\n"); std::fflush(stdout); }

private:
    ZelkRotateWidget *m_busy = nullptr;
};

QString skinFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Skin"));
}

int setProxy(const QStringList &args)
{
    if (args.size() != 5) {
        std::fprintf(stderr, "--set-proxy TYPE HOST PORT USER PASSWORD\n");
        return 2;
    }
    ProxyInfo info;
    info.type = args.at(0).toInt();
    info.server = args.at(1);
    info.port = args.at(2);
    info.user = args.at(3);
    info.password = args.at(4);
    ZelkNetworkProxy::SetManualProxyInfo(info);
    ZelkNetworkProxy::SetProxySetting(ProxySettingManual);
    const ProxyInfo stored = ZelkNetworkProxy::GetManualProxyInfo();
    const bool same = stored.server == info.server && stored.port == info.port && stored.password == info.password;
    std::printf("%s\n", same ? "stored" : "not stored");
    return same ? 0 : 1;
}

int fetch(const QString &url)
{
    ZelkNetworkProxy::SetApplicationProxy();
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    std::printf("proxy %d %s:%u\n", int(proxy.type()), qPrintable(proxy.hostName()), unsigned(proxy.port()));
    // Qt never sends loopback targets through the application-wide proxy;
    // the demo's pages are on loopback, so the manager takes it by name.
    QNetworkAccessManager manager;
    manager.setProxy(proxy);
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
        std::printf("failed %s\n", qPrintable(reply->errorString()));
        return 1;
    }
    std::printf("fetched %d %s\n", reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->readAll().trimmed().constData());
    return 0;
}

// Signs in through the login library where the programs find it.
bool signIn()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &path : {dir + QStringLiteral("/libVekLogin.so"), dir + QStringLiteral("/../Service/libVekLogin.so")}) {
        auto getLogin = reinterpret_cast<VekGetLoginIntfFunc>(QLibrary::resolve(path, VekLoginExports::GetLoginIntf));
        if (VekLoginIntf *login = getLogin ? getLogin() : nullptr) {
            login->login();
            return login->loginState() == VekLoginIntf::Online;
        }
    }
    return false;
}

int showNotifications(QApplication &app, const QString &address)
{
    if (!signIn())
        std::fprintf(stderr, "not signed in: links open without a token\n");
    ZelkNotification first;
    first.id = QStringLiteral("demo-1");
    first.title = QStringLiteral("系统维护通知");
    first.content = QStringLiteral("本周六 22:00 至 24:00 进行服务器维护，期间文件传输暂停。");
    ZelkNotificationDlg::ShowNotification(first, 0);
    ZelkNotification second;
    second.id = QStringLiteral("demo-2");
    second.title = QStringLiteral("新成员");
    second.content = QStringLiteral("造价二部 王芳 已加入公司通讯录。");
    ZelkNotificationDlg::ShowNotification(second, 0);
    ZelkNotification link;
    link.id = QStringLiteral("demo-3");
    link.type = QStringLiteral("Link");
    link.title = QStringLiteral("用户体验改进计划");
    // A page of one of the firm's sites: it opens with the user's token.
    link.content = address;
    link.summary = QStringLiteral("了解用户体验改进计划");
    link.isNeedLogin = true;
    ZelkNotificationDlg::ShowNotification(link, 0);

    // Once it has slid in: where the link is, for a click from outside.
    QTimer::singleShot(800, &app, [] {
        auto *label = ZelkNotificationDlg::instance()->findChild<QLabel *>(QStringLiteral("notificationContent"));
        const QPoint centre = label->mapToGlobal(label->rect().center());
        std::printf("notification-link %d %d\n", centre.x(), centre.y());
        std::fflush(stdout);
    });
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("grab"), QStringLiteral("Save the dialog to this PNG and quit."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("quit-after"), QStringLiteral("Quit after this many ms."), QStringLiteral("ms")});
    parser.addOption({QStringLiteral("set-proxy"), QStringLiteral("Store a manual proxy: TYPE HOST PORT USER PASSWORD.")});
    parser.addOption({QStringLiteral("fetch"), QStringLiteral("Fetch this URL through the stored proxy."), QStringLiteral("url")});
    parser.addOption({QStringLiteral("notifications"), QStringLiteral("Show three push notifications, the newest a link."),
                      QStringLiteral("link")});
    parser.addOption({QStringLiteral("open-url"), QStringLiteral("Open this URL in the preferred browser."), QStringLiteral("url")});
    parser.addPositionalArgument(QStringLiteral("args"), QStringLiteral("Arguments of --set-proxy."));
    parser.process(app);
    if (parser.isSet(QStringLiteral("notifications")))
        return showNotifications(app, parser.value(QStringLiteral("notifications")));
    if (parser.isSet(QStringLiteral("open-url"))) {
        TvOauthTorvanUrl::OpenUrlOnBrowser(parser.value(QStringLiteral("open-url")));
        return 0;
    }
    if (parser.isSet(QStringLiteral("set-proxy")))
        return setProxy(parser.positionalArguments());
    if (parser.isSet(QStringLiteral("fetch")))
        return fetch(parser.value(QStringLiteral("fetch")));

    ReceiveDialog dialog(skinFolder());
    dialog.messageWindow()->setProp(QStringLiteral("ZELK_SKIN_DEMO"), dialog.messageWindow()->handle());
    ZelkMessageCenter::insertMsg(QStringLiteral("报价单.xlsx 已发送给 张工"), msgWarning);
    ZelkMessageCenter::insertMsg(QStringLiteral("连接消息服务器超时，正在重试"), msgError);
    dialog.move(160, 120);
    dialog.show();
    ZelkMessageCenter::getInstance()->showMsgCenter(QString());
    KeepShown keepShown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == QStringLiteral("消息中心"))
            window->installEventFilter(&keepShown);
    }

    if (parser.isSet(QStringLiteral("grab"))) {
        QTimer::singleShot(400, &dialog, [&] {
            const bool saved = dialog.grab().save(parser.value(QStringLiteral("grab")));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    if (parser.isSet(QStringLiteral("quit-after")))
        QTimer::singleShot(parser.value(QStringLiteral("quit-after")).toInt(), &app, &QCoreApplication::quit);
    std::printf("skin-window %llx\n", static_cast<unsigned long long>(dialog.messageWindow()->handle()));
    std::fflush(stdout);
    return app.exec();
}
