#include "Controls/ZelkFileDialog.h"

#include "Base/ZelkConstants.h"
#include "Platform/PlatformKnownFolders.h"
#include "Platform/PlatformRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QTreeView>

namespace ZelkFileDialog {

namespace {

const QString FoldersKey = ZelkRegPaths::Root + QStringLiteral("\\FileDialogs");

// Qt sizes the detail columns by sample texts without the header's padding
// that the application sheet adds; the size column then cuts its numbers.
void widenDetailColumns(QFileDialog *dialog)
{
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view)
        return;
    QHeaderView *header = view->header();
    const QFontMetrics metrics(view->font());
    const QStringList samples{QString(), QStringLiteral("1023.88 KiB"), QStringLiteral("Folder 文件夹"),
                              QStringLiteral("2026/12/31 23:59")};
    const QFontMetrics headerMetrics(header->font());
    for (int section = 1; section < header->count() && section < samples.size(); ++section) {
        // The header's caption with its padding and the sort arrow.
        const QString caption = header->model()->headerData(section, Qt::Horizontal).toString();
        const int need = qMax(headerMetrics.horizontalAdvance(caption) + 40,
                              metrics.horizontalAdvance(samples.at(section)) + 24);
        if (header->sectionSize(section) < need)
            header->resizeSection(section, need);
    }
}

QString run(QFileDialog &dialog, const QString &kind, bool many, QStringList *all)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    widenDetailColumns(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    // The folder the user was looking at, where the next pick starts.
    remember(kind, dialog.directory().absolutePath());
    if (many && all)
        *all = chosen;
    return chosen.constFirst();
}

} // namespace

void installQtTranslation()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->property("zelkQtTranslation").toBool())
        return;
    app->setProperty("zelkQtTranslation", true);
    // The program speaks Chinese whatever the system's language.
    auto *translator = new QTranslator(app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

QString startFolder(const QString &kind)
{
    const QString last = PlatformRegistry::value(FoldersKey, kind).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = PlatformKnownFolders::path(PlatformKnownFolders::Folder::Documents);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void remember(const QString &kind, const QString &folder)
{
    if (!folder.isEmpty())
        PlatformRegistry::setString(FoldersKey, kind, QDir::cleanPath(folder));
}

QStringList openFileNames(QWidget *parent, const QString &title, const QString &kind, const QString &filter)
{
    QFileDialog dialog(parent, title, startFolder(kind), filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList chosen;
    run(dialog, kind, true, &chosen);
    return chosen;
}

QString openFileName(QWidget *parent, const QString &title, const QString &kind, const QString &filter)
{
    QFileDialog dialog(parent, title, startFolder(kind), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return run(dialog, kind, false, nullptr);
}

QString saveFileName(QWidget *parent, const QString &title, const QString &kind, const QString &start)
{
    QFileDialog dialog(parent, title, start.isEmpty() ? startFolder(kind) : start);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    return run(dialog, kind, false, nullptr);
}

QString existingDirectory(QWidget *parent, const QString &title, const QString &kind, const QString &start)
{
    QFileDialog dialog(parent, title, !start.isEmpty() && QFileInfo(start).isDir() ? start : startFolder(kind));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // A link is taken as the link, never silently as its target.
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return run(dialog, kind, false, nullptr);
}

} // namespace ZelkFileDialog
