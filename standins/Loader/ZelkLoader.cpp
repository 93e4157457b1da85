/*
 * Starts Bin/Zelk beside this executable as a detached process with the same arguments, logging
 * them first if ZELK_LOADER_LOG is set; exits with 0 on launch, 2 if the program is not executable
 * and 3 if starting fails.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);

    const QString logPath = qEnvironmentVariable("ZELK_LOADER_LOG");
    if (!logPath.isEmpty()) {
        QFile log(logPath);
        if (log.open(QIODevice::Append | QIODevice::Text))
            log.write(arguments.join(QLatin1Char(' ')).toUtf8() + '\n');
    }

    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Bin/Zelk"));
    if (!QFileInfo(program).isExecutable())
        return 2;
    return QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath()) ? 0 : 3;
}
