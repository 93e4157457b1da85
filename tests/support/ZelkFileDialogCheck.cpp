/*
 * Catches a file dialog while the code that opened it may still be blocked in the dialog's own
 * event loop. openAndClose() starts a timer before it calls open; the timer also ticks inside that
 * nested loop, where it finds the dialog, has note() copy what it shows and then closes it.
 * problem() later compares that copy with what was expected, so it needs no live dialog.
 */
#include "ZelkFileDialogCheck.h"

#include "ZelkWindowFit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace ZelkFileDialogCheck {

namespace {

QFileDialog *shownFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Must run while the dialog is still open. Parts it cannot find by object name or type leave their
// fields empty.
ZelkShownFileDialog note(QFileDialog *dialog)
{
    ZelkShownFileDialog seen;
    seen.shown = true;
    seen.qtOwn = dialog->testOption(QFileDialog::DontUseNativeDialog);
    seen.title = dialog->windowTitle();
    seen.folder = QDir::cleanPath(dialog->directory().absolutePath());
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        seen.name = name->text();
    if (auto *lookIn = dialog->findChild<QLabel *>(QStringLiteral("lookInLabel")))
        seen.lookIn = lookIn->text();
    if (auto *box = dialog->findChild<QDialogButtonBox *>()) {
        for (QAbstractButton *button : box->buttons())
            seen.buttons << button->text();
    }
    seen.misfits = zelkWindowFitProblems(dialog);
    return seen;
}

} // namespace

ZelkShownFileDialog openAndClose(const std::function<void()> &open, const QString &chooseIn, const QString &pick,
                                 int timeoutMs)
{
    ZelkShownFileDialog seen;
    QElapsedTimer clock;
    clock.start();
    bool opening = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFileDialog *dialog = shownFileDialog()) {
            // Stopped first, so that no further tick handles the dialog again while it closes, and
            // so that the wait after open() ends.
            poll.stop();
            seen = note(dialog);
            if (chooseIn.isEmpty()) {
                // What Escape does, without depending on where the focus is.
                dialog->reject();
                return;
            }
            // The accept() below goes through QDialog because QFileDialog declares its own as
            // protected; the call is virtual, so the file dialog's version still runs.
            dialog->setDirectory(chooseIn);
            if (!pick.isEmpty())
                dialog->selectFile(pick);
            // What the dialog's open button does.
            static_cast<QDialog *>(dialog)->accept();
            return;
        }
        if (clock.elapsed() > timeoutMs) {
            // Keep closing until open has returned: a dialog that shows late
            // would otherwise hold its own loop, and the test, for ever.
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
            // While open() is still running the timer goes on, and a dialog that shows after the
            // timeout is still noted and closed.
            if (!opening)
                poll.stop();
        }
    });
    poll.start();
    opening = true;
    open();
    opening = false;
    // Needed when open() returned before its dialog showed: the events must keep running until the
    // dialog is handled or the time is up.
    while (poll.isActive())
        QTest::qWait(10);
    return seen;
}

QString problem(const ZelkShownFileDialog &dialog, const QString &title, const QString &folder, const QString &name)
{
    QStringList wrong;
    // The other fields hold only defaults then, and comparing them would add misleading
    // complaints.
    if (!dialog.shown)
        return QStringLiteral("no file dialog showed");
    if (!dialog.qtOwn)
        wrong << QStringLiteral("the desktop's dialog was asked for, not Qt's own");
    if (dialog.title != title)
        wrong << QStringLiteral("titled \"%1\", not \"%2\"").arg(dialog.title, title);
    if (!dialog.lookIn.startsWith(QStringLiteral("查找范围")))
        wrong << QStringLiteral("its look-in label reads \"%1\"").arg(dialog.lookIn);
    if (!dialog.buttons.contains(QStringLiteral("取消")))
        wrong << QStringLiteral("its buttons read \"%1\"").arg(dialog.buttons.join(QStringLiteral("\", \"")));
    // Both sides are cleaned, so "/tmp/a/" equals "/tmp/a"; links are not resolved.
    if (dialog.folder != QDir::cleanPath(folder))
        wrong << QStringLiteral("opened in %1, not in %2").arg(dialog.folder, QDir::cleanPath(folder));
    if (!dialog.misfits.isEmpty())
        wrong << QStringLiteral("drawn wrongly: %1").arg(dialog.misfits.join(QStringLiteral("; ")));
    if (!name.isEmpty() && dialog.name != name)
        wrong << QStringLiteral("proposed the name \"%1\", not \"%2\"").arg(dialog.name, name);
    return wrong.join(QStringLiteral("; "));
}

} // namespace ZelkFileDialogCheck
