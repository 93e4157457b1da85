/*
 * Turns the values of a Run key into desktop entry files and recognises the key itself in a
 * registry path. A value name becomes a file path through entryPath, while its command goes
 * through splitCommand and execLine to become the Exec line. mirrorValue joins the two and writes
 * the file, or hands over to removeEntry when the command has no program that can be started.
 * Nothing is kept between calls: the folder is worked out anew from the environment each time.
 */
#include "Platform/PlatformAutoStart.h"

#include "Platform/PlatformNames.h"
#include "Platform/core/PlatformRegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtDebug>


namespace PlatformAutoStart {

namespace {

const char kRunHive[] = "HKEY_CURRENT_USER";
// Must stay in lower case, since canonical() lowers the sub-key before it is compared with this.
const char kRunSubKey[] = "software\\microsoft\\windows\\currentversion\\run";

// The hive and sub-key of a path, the sub-key in lower case; false for a
// path the store refuses.
bool canonical(const QString &keyPath, QString *hive, QString *subKey)
{
    std::string h;
    std::string s;
    QString path = keyPath;
    // Both separators are brought to one form before the split, so that either spelling compares
    // equal afterwards.
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!PlatformRegistryStore::splitPath(path.toStdString(), &h, &s))
        return false;
    *hive = QString::fromStdString(h);
    *subKey = QString::fromStdString(s).toLower();
    return true;
}

bool isReserved(QChar c)
{
    // "%" is not in this set: quotes do not protect it, and quoteArgument doubles it instead.
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// One argument as the desktop entry format reads it: quoted when it holds
// a reserved character, with "\"", "`", "$" and "\\" escaped inside.
QString quoteArgument(const QString &arg, bool always)
{
    // An empty argument has to be written as a quoted pair, or it would vanish between two spaces.
    bool needsQuotes = always || arg.isEmpty();
    for (const QChar c : arg)
        needsQuotes = needsQuotes || isReserved(c);
    QString out;
    for (const QChar c : arg) {
        // In an Exec line "%" starts a field code, so it is doubled whether or not the argument is
        // quoted.
        if (c == QLatin1Char('%'))
            out += QLatin1String("%%");
        else if (needsQuotes && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                                 || c == QLatin1Char('\\')))
            out += QString(QLatin1Char('\\')) + c;
        else
            out += c;
    }
    return needsQuotes ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

// The value of a string key of a desktop entry: backslashes doubled.
QString escapeValue(const QString &text)
{
    // This layer goes on top of quoteArgument's, as a reader undoes it first: an argument a$b is
    // quoted as "a\$b" and stands in the file as "a\\$b".
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return out;
}

bool hasControl(const QString &text)
{
    // A line break in a name or command would end its line in the entry and let the rest be read
    // as another key.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

QString runKeyPath()
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

bool isRunKey(const QString &keyPath)
{
    QString hive;
    QString subKey;
    return canonical(keyPath, &hive, &subKey) && hive == QLatin1String(kRunHive)
        && subKey == QLatin1String(kRunSubKey);
}

bool containsRunKey(const QString &keyPath)
{
    QString hive;
    QString subKey;
    if (!canonical(keyPath, &hive, &subKey) || hive != QLatin1String(kRunHive))
        return false;
    const QString run = QLatin1String(kRunSubKey);
    // An empty sub-key is the whole hive. The added backslash makes the match end at a key
    // boundary: "software\microsoft" contains the Run key, "software\micro" does not.
    return subKey.isEmpty() || subKey == run || run.startsWith(subKey + QLatin1Char('\\'));
}

QString autostartDir()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path counts as unset, as the XDG base directory rules ask.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QLatin1String("/.config");
    return config + QLatin1String("/autostart");
}

QString entryPath(const QString &valueName)
{
    // The value name becomes a file name: nothing that leaves the folder
    // or hides the file.
    if (valueName.isEmpty() || valueName.startsWith(QLatin1Char('.')) || valueName.contains(QLatin1Char('/'))
        || valueName.contains(QLatin1Char('\\')) || hasControl(valueName))
        return QString();
    return autostartDir() + QLatin1Char('/') + valueName + QLatin1String(".desktop");
}

QStringList splitCommand(const QString &command)
{
    QStringList parts;
    QString current;
    bool inQuotes = false;
    // Tells an empty quoted argument from no argument: X.exe "" gives two parts, the second empty,
    // while a run of spaces adds none.
    bool started = false;
    for (const QChar c : command) {
        if (c == QLatin1Char('"')) {
            // Quotes only switch the mode and are dropped, so a"b c"d is the one part ab cd. A
            // backslash before a quote has no special meaning here.
            inQuotes = !inQuotes;
            started = true;
        } else if (!inQuotes && c.isSpace()) {
            if (started)
                parts << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    // The last part has no space after it to end it; an unclosed quote runs to the end of the
    // command.
    if (started)
        parts << current;
    return parts;
}

QString execLine(const QString &command)
{
    if (hasControl(command))
        return QString();
    QStringList parts = splitCommand(command);
    if (parts.isEmpty() || parts.first().isEmpty())
        return QString();
    QStringList quoted;
    // takeFirst removes the program, which leaves the arguments alone for the loop. For example
    // "/opt/a b/X.exe" -AutoRun becomes "/opt/a b/X" -AutoRun.
    quoted << quoteArgument(PlatformNames::nativePath(parts.takeFirst()), true);
    for (const QString &arg : qAsConst(parts))
        quoted << quoteArgument(arg, false);
    return quoted.join(QLatin1Char(' '));
}

bool mirrorValue(const QString &valueName, const QString &command)
{
    const QString path = entryPath(valueName);
    if (path.isEmpty())
        return false;
    const QString exec = execLine(command);
    const QStringList parts = splitCommand(command);
    // The file checks need the plain mapped path, without the quotes and escapes that execLine
    // adds.
    const QFileInfo program(parts.isEmpty() ? QString() : PlatformNames::nativePath(parts.first()));
    // An entry that names a missing program would fail at every log-in.
    if (exec.isEmpty() || !program.isAbsolute() || !program.isFile() || !program.isExecutable())
        return removeEntry(valueName);

    if (!QDir().mkpath(autostartDir())) {
        qWarning("Autostart folder %s cannot be made", qUtf8Printable(autostartDir()));
        return false;
    }
    // The text goes to a temporary file that replaces the entry on commit, so a failed write
    // leaves the former entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = QLatin1String("[Desktop Entry]\nType=Application\nName=") + escapeValue(valueName)
        + QLatin1String("\nExec=") + escapeValue(exec) + QLatin1String("\nX-GNOME-Autostart-enabled=true\n");
    file.write(text.toUtf8());
    // commit also fails when the write before it failed, so this one check covers both.
    if (!file.commit()) {
        qWarning("Autostart entry %s not written", qUtf8Printable(path));
        return false;
    }
    return true;
}

bool removeEntry(const QString &valueName)
{
    const QString path = entryPath(valueName);
    if (path.isEmpty())
        return false;
    return !QFileInfo::exists(path) || QFile::remove(path);
}

} // namespace PlatformAutoStart
