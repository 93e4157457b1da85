#include "Controls/ZelkFileDialog.h"

#include "Base/ZelkConstants.h"
#include "Platform/PlatformKnownFolders.h"
#include "Platform/PlatformRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QTreeView>

namespace ZelkFileDialog {

namespace {

const QString FoldersKey = ZelkRegPaths::Root + QStringLiteral("\\FileDialogs");

const int SizeColumn = 1;
const int TimeColumn = 3;

// Qt's file model writes sizes and times in the system's locale, English
// under C whatever the program speaks: the dialog shows them in the
// program's locale, everything else as the model has it.
class LocaleDetails : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != SizeColumn && index.column() != TimeColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == TimeColumn)
            return timeText(files->lastModified(source));
        // Folders show no size, as in the model.
        return files->isDir(source) ? QString() : sizeText(files->size(source));
    }
};

// Qt sizes the detail columns by sample texts without the header's padding
// that the application sheet adds; the size and time columns then cut their
// texts. The dialog grows so that the last column shows whole beside a name
// column of the width Qt gives it.
void widenDetailColumns(QFileDialog *dialog)
{
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view)
        return;
    QHeaderView *header = view->header();
    const QFontMetrics metrics(view->font());
    // The widest texts of each column: a size just under a unit's step,
    // the type of a folder, a time with two-digit month, day and hour.
    const QStringList samples{QString(), sizeText(1023 * 1024 + 900), QStringLiteral("Folder 文件夹"),
                              timeText(QDateTime(QDate(2026, 12, 28), QTime(22, 58)))};
    const QFontMetrics headerMetrics(header->font());
    int details = 0;
    for (int section = 1; section < header->count() && section < samples.size(); ++section) {
        // The header's caption with its padding and the sort arrow.
        const QString caption = header->model()->headerData(section, Qt::Horizontal).toString();
        const int need = qMax(headerMetrics.horizontalAdvance(caption) + 40,
                              metrics.horizontalAdvance(samples.at(section)) + 24);
        if (header->sectionSize(section) < need)
            header->resizeSection(section, need);
        if (!header->isSectionHidden(section))
            details += header->sectionSize(section);
    }
    const int missing = header->sectionSize(0) + details - view->viewport()->width();
    if (missing <= 0)
        return;
    // Grown on both sides, so that it stays centred where it was placed.
    dialog->move(dialog->pos() - QPoint(missing / 2, 0));
    dialog->resize(dialog->width() + missing, dialog->height());
}

// The view's width is known once the dialog is laid out to show.
class DetailColumns : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            widenDetailColumns(static_cast<QFileDialog *>(watched));
        return false;
    }
};

QString run(QFileDialog &dialog, const QString &kind, bool many, QStringList *all)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new LocaleDetails(&dialog));
    DetailColumns columns;
    dialog.installEventFilter(&columns);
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
    // The program speaks Chinese whatever the system's language: its
    // numbers, sizes and times too.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *translator = new QTranslator(app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

QString sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes);
}

QString timeText(const QDateTime &time)
{
    return QLocale().toString(time, QLocale::ShortFormat);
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

QString saveFileName(QWidget *parent, const QString &title, const QString &kind, const QString &proposed)
{
    // Given to the dialog as a start, a path that names a folder would open
    // inside it with no name: folder and name are given apart.
    const QFileInfo target(proposed);
    const QString folder = !proposed.isEmpty() && target.absoluteDir().exists() ? target.absolutePath()
                                                                                : startFolder(kind);
    QFileDialog dialog(parent, title, folder);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!proposed.isEmpty())
        dialog.selectFile(target.fileName());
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
