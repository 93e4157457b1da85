// The fit check of the unit tests (ZelkWindowFit.h) inside the installed
// programs of the end-to-end runs: a Qt generic plug-in that only those
// runs load (QT_PLUGIN_PATH names this folder of the build tree and
// QT_QPA_GENERIC_PLUGINS=zelkwindowfit asks for it); the programs know
// nothing of it. Every window that shows, and every visible window once a
// second, is checked; each misfit is appended once to $ZELK_WINDOW_FIT_LOG
// as "misfit <program> <window>: <problem>", each window looked at as
// "checked <program> <window>".

#include "ZelkWindowFit.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QSet>
#include <QTimer>

namespace {

class FitWatch : public QObject
{
public:
    explicit FitWatch(const QString &log) : m_log(log)
    {
        m_program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        m_soon.setSingleShot(true);
        m_soon.setInterval(300);
        connect(&m_soon, &QTimer::timeout, this, &FitWatch::checkAll);
        m_every.setInterval(1000);
        connect(&m_every, &QTimer::timeout, this, &FitWatch::checkAll);
        m_every.start();
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window that shows or changes size is checked once its layout settled.
        if ((event->type() == QEvent::Show || event->type() == QEvent::Resize) && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            m_soon.start();
        return false;
    }

private:
    QString windowName(QWidget *window) const
    {
        return QStringLiteral("%1 \"%2\"").arg(ZelkWindowFit::nameOf(window), window->windowTitle());
    }

    void checkAll()
    {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        QStringList lines;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->size().isEmpty())
                continue;
            const QString name = windowName(window);
            const QString checked = QStringLiteral("checked %1 %2").arg(m_program, name);
            if (!m_said.contains(checked)) {
                m_said.insert(checked);
                lines << checked;
            }
            for (const QString &problem : zelkWindowFitProblems(window)) {
                const QString misfit = QStringLiteral("misfit %1 %2: %3").arg(m_program, name, problem);
                if (!m_said.contains(misfit)) {
                    m_said.insert(misfit);
                    lines << misfit;
                }
            }
        }
        if (lines.isEmpty())
            return;
        QFile file(m_log);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }

    QString m_log;
    QString m_program;
    QTimer m_soon;
    QTimer m_every;
    QSet<QString> m_said;
};

} // namespace

class ZelkWindowFitPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "zelkwindowfit.json")
public:
    QObject *create(const QString &key, const QString &) override
    {
        const QString log = qEnvironmentVariable("ZELK_WINDOW_FIT_LOG");
        if (key.compare(QLatin1String("zelkwindowfit"), Qt::CaseInsensitive) != 0 || log.isEmpty())
            return nullptr;
        return new FitWatch(log);
    }
};

#include "ZelkWindowFitPlugin.moc"
