/*
 * Opens one sample window, chosen by the first command-line argument, so that the dialogs and
 * title bars can be looked at or saved as a picture. main() builds the window into one pointer,
 * shows it without blocking and then runs the event loop. The two options only arm timers that end
 * that loop, and the window is deleted after the loop and before the application object goes.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "Controls/TvCustomButton.h"
#include "Controls/TvCustomDlgTitle.h"
#include "Controls/TvCustomDlgTitleWidget.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Controls/TvSkinPaths.h"
#include "CommonFunc/ZelkBaseDialog.h"
#include "CommonFunc/ZelkBasicCustomButton.h"
#include "Base/ZelkConstants.h"
#include "CommonFunc/ZelkCustomDlgTitleWidget.h"

namespace {

// Fills the content widget that the base class provides with a text above a row of two buttons.
// The widgets are children of m_pContentWidget and are deleted with it.
class SampleDialog : public ZelkBaseDialog
{
public:
    SampleDialog()
        : ZelkBaseDialog(QSize(420, 260))
    {
        SetTitleText(QStringLiteral("发送文件"));
        auto *text = new QLabel(QStringLiteral("选择要发送的文件，对方接收后开始传输。"), m_pContentWidget);
        text->setWordWrap(true);
        auto *send = new ZelkBasicCustomButton(m_pContentWidget);
        send->setText(QStringLiteral("发送"));
        send->setFixedWidth(70);
        send->setPressed();
        auto *cancel = new ZelkBasicCustomButton(m_pContentWidget);
        cancel->setText(QStringLiteral("取消"));
        cancel->setFixedWidth(70);
        // Created without a parent; addLayout() below hands it to the outer layout, which then
        // owns it. The leading stretch pushes the buttons to the right edge, where they take 70 +
        // 15 + 70 = 155 pixels.
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(send);
        row->addSpacing(15);
        row->addWidget(cancel);
        auto *layout = new QVBoxLayout(m_pContentWidget);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(text);
        layout->addStretch();
        layout->addLayout(row);
    }
};

// Stacks three kinds of title bar in one plain window. The window has no parent, so the caller
// must delete it, and the bars go with it.
QWidget *titles()
{
    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("title bars"));
    window->resize(480, 200);
    auto *layout = new QVBoxLayout(window);
    auto *skinned = new TvCustomDlgTitleWidget(window);
    skinned->setTitleText(QStringLiteral("系统设置"));
    skinned->setSkin(skinTitleBackgroundPath(), skinImagePath(ZelkSkinImages::Close), 2);
    auto *flat = new TvCustomDlgTitle(window);
    flat->setTitleText(QStringLiteral("发现新版本"));
    flat->closeButton()->setPixmap(skinImagePath(ZelkSkinImages::Close), 2);
    auto *dlgTitle = new ZelkCustomDlgTitleWidget(QStringLiteral("皮肤"), QString(),
                                                  skinImagePath(ZelkSkinImages::Close), 2, window);
    layout->addWidget(skinned);
    layout->addWidget(flat);
    layout->addWidget(dlgTitle);
    // Takes up the spare height, so the bars stay together at the top.
    layout->addStretch();
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("what"),
                                 QStringLiteral("messagebox, messagebox4, basedialog, titles or lines (with a count)"));
    parser.addOption({QStringLiteral("grab"), QStringLiteral("Save the window to this PNG and quit."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("quit-after"), QStringLiteral("Quit after this many ms."), QStringLiteral("ms")});
    // Ends the program itself with a message on an unknown option or a missing option value, so
    // the code below sees only a command line that parsed.
    parser.process(app);
    const QString what = parser.positionalArguments().value(0, QStringLiteral("messagebox"));

    QWidget *shown = nullptr;
    if (what == QLatin1String("basedialog")) {
        shown = new SampleDialog;
    } else if (what == QLatin1String("titles")) {
        shown = titles();
    } else if (what == QLatin1String("lines")) {
        // The box of offers not taken: up to ten lines and the count of the rest.
        const int count = parser.positionalArguments().value(1, QStringLiteral("3")).toInt();
        QStringList lines;
        // With a count of 13 this gives the lines numbered 1 to 10, and the step below adds one
        // line that counts the other 3. With exactly 10 there is no closing line.
        for (int i = 0; i < qMin(count, 10); ++i)
            lines << QStringLiteral("未接收甲(jia)发送的文件：无法保存“c:项目资料%1.txt”，名称以盘符开头。").arg(i + 1);
        if (count > 10)
            lines << QStringLiteral("另有%1次发送的文件未接收，详见日志。").arg(count - 10);
        shown = new TvMessageBox(QMessageBox::Information, QStringLiteral("文件传输"), lines.join(QLatin1Char('\n')),
                                 skinTitleBackgroundPath(), skinImagePath(ZelkSkinImages::Close), 2,
                                 QStringLiteral("确定"), QStringLiteral("取消"), TvMessageBox::OkOnly, nullptr, QString(),
                                 QString(), TvMessageBox::Lines);
    } else if (what == QLatin1String("messagebox4")) {
        shown = new TvMessageBox(QMessageBox::Question, QStringLiteral("文件已存在"),
                                 QStringLiteral("目标文件夹中已有同名文件“报告.docx”，是否覆盖？"),
                                 skinTitleBackgroundPath(), skinImagePath(ZelkSkinImages::Close), 2,
                                 QStringLiteral("覆盖"), QStringLiteral("跳过"),
                                 TvMessageBox::OkAcceptAllCancelRejectAll, nullptr, QStringLiteral("全部覆盖"),
                                 QStringLiteral("全部跳过"));
    } else {
        // Reached for "messagebox", for no argument and also for any name not matched above.
        shown = new TvMessageBox(QMessageBox::Warning, QStringLiteral("提示"),
                                 QStringLiteral("文件传输尚未完成，退出后未完成的任务将被取消。确定要退出吗？"),
                                 skinTitleBackgroundPath(), skinImagePath(ZelkSkinImages::Close), 2,
                                 QStringLiteral("确定"), QStringLiteral("取消"), TvMessageBox::OkCancel);
    }
    shown->show();
    if (parser.isSet(QStringLiteral("grab"))) {
        const QString file = parser.value(QStringLiteral("grab"));
        // The lambda runs later from the event loop, so it copies the file name, which is gone by
        // then as a local of this block.
        QTimer::singleShot(500, [shown, file] {
            shown->grab().save(file);
            QApplication::quit();
        });
    }
    // The earlier timer wins: a value of 200 together with --grab quits before the picture is
    // taken at 500 ms. A value that is not a number reads as 0 and quits as soon as the loop runs.
    if (parser.isSet(QStringLiteral("quit-after")))
        QTimer::singleShot(parser.value(QStringLiteral("quit-after")).toInt(), &app, &QApplication::quit);
    const int rc = app.exec();
    delete shown;
    return rc;
}
