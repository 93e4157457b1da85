// zelk_settings_demo <common|tip|multiversion|proxy> [--sample] [--grab file.png] [--quit-after ms]
//
// Shows one options page in a plain window as wide as the options dialog's
// page column, for a look by eye or a screenshot. --sample first stores a
// manual proxy (proxy page) so the page shows filled fields. Prints
// "window <x> <y> <width> <height>" once the window is on screen.
#include "App/Settings/VekCommonOptionWidget.h"
#include "App/Settings/VekMultiVersionWidget.h"
#include "App/Settings/VekProxyOptionWidget.h"
#include "App/Settings/VekTipOptionWidget.h"
#include "Common/http/ZelkProxySettings.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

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

void storeSample(const QString &name)
{
    if (name != QLatin1String("proxy"))
        return;
    ProxyInfo info;
    info.type = ProxyTypeHttp;
    info.server = QStringLiteral("proxy.example.com");
    info.port = QStringLiteral("3128");
    info.user = QStringLiteral("zhangwei");
    info.password = QStringLiteral("sample");
    writeManualProxyInfo(info);
    writeProxySetting(ProxySettingManual);
}

QString option(const QStringList &args, const QString &name)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.at(1).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: zelk_settings_demo <common|tip|multiversion|proxy> [--sample] "
                             "[--grab file.png] [--quit-after ms]\n");
        return 64;
    }
    const QString name = args.at(1);
    if (args.contains(QStringLiteral("--sample")))
        storeSample(name);

    // The options dialog's scroll area: white, pages 491 wide, margins
    // left 10 and top 15.
    QWidget window;
    window.setWindowTitle(QStringLiteral("选项设置 - ") + name);
    window.setObjectName(QStringLiteral("settingsDemo"));
    window.setStyleSheet(QStringLiteral("#settingsDemo { background-color: #FFFFFF; }"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(10, 15, 10, 15);
    QWidget *page = makePage(name, &window);
    if (!page) {
        std::fprintf(stderr, "no page named %s\n", qPrintable(name));
        return 64;
    }
    page->setFixedWidth(491);
    layout->addWidget(page);
    // The page at its laid-out height, as the dialog's scroll area shows it.
    window.resize(511, qMax(160, window.sizeHint().height()));
    window.move(40, 40);
    window.show();

    const QString grab = option(args, QStringLiteral("--grab"));
    const int quitAfter = option(args, QStringLiteral("--quit-after")).toInt();
    QTimer::singleShot(300, &window, [&window, grab] {
        const QRect frame = window.frameGeometry();
        std::printf("window %d %d %d %d\n", frame.x(), frame.y(), frame.width(), frame.height());
        std::fflush(stdout);
        if (!grab.isEmpty())
            window.grab().save(grab);
    });
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
