// Test agent of the file-transfer plug-in: signs in through the login
// stand-in as the main program does, creates the module through the
// plug-in's export and starts its service. Prints one JSON object per line
// for what happens and takes one JSON command per line on standard input:
//   {"cmd":"lookup","ids":["E2","E3"]}   status and addresses, through the
//                                          server when signed in, else the LAN
//   {"cmd":"presence"}                    the colleagues seen on the LAN
//   {"cmd":"send","ids":["E2"],"paths":["/a","/b"],"description":"d","tag":7}
//                                          a look-up, then one Send to the
//                                          online ones among them; every
//                                          event of that Send carries its
//                                          tag (optional)
//   {"cmd":"cancel","id":"E2"}            cancels that recipient (no id: all)
//   {"cmd":"release"}                     the export release (signs out)
//   {"cmd":"org"}                         the organisation as loaded now
//   {"cmd":"reload"}                      a new organisation load
//   accept, refuse, close                 the receiving side (ZelkAgentReceiver.h)
//   {"cmd":"sendwindow","id":"E2","name":"乙","paths":["/a"]}
//                                          files dropped on a colleague: the
//                                          module's send window sends them
//   {"cmd":"click","window":"ZelkRecieveFileForm","object":"pushButton_OK"}
//                                          presses a button (by object name,
//                                          or "text") in the visible window
//                                          of that class
//   {"cmd":"shot","window":"ZelkChooseFileForm","path":"/x.png"}
//                                          a picture of that window (no
//                                          window: the whole screen), with
//                                          its frame and the work area
//   {"cmd":"windows"}                     the visible windows
//   {"cmd":"sendfiles","paths":["/a"]}    the module's send window with files
//   {"cmd":"orgwindow","x":10,"y":10}     the module's organisation panel
//   {"cmd":"history"}                     the module's transfer history
//   {"cmd":"drop","window":"ZelkOrgForm","class":"ZelkDragLable",
//    "object":"ZelkDragLable","label":"乙","paths":["/a"]}
//                                          urls dropped, through a synthetic
//                                          drag, on the first widget of that
//                                          class (and object name, and with a
//                                          label showing that text)
//   {"cmd":"type","window":"ChooseRecipientForm","class":"ZelkEmployeeSearchEdit",
//    "text":"y","return":true}            the line edit emptied, then keys
//                                          typed into it
//   {"cmd":"table","window":"ZelkTransHistoryForm","object":"tableWidget"}
//                                          the texts of a table's cells
//   {"cmd":"quit"}
// With --windows the module opens the receive windows itself (the offers
// are still reported); without it offers are answered by commands only.
// Question boxes are answered by the rules of $ZELK_UI_ANSWERS and listed
// in $ZELK_UI_LOG (ZelkUiRuleAnswers.h).
// Events: ready, signed in, signed out, presence (the answer), presence
// changed (a colleague appeared), lookup, kicked out, released, org (after
// each load and on request: loaded, the company head and the tree),
// reloading (loaded as it reads right after the request); of a Send:
// send started (a manager for id, direct or relay), send progress, send
// result (id, code), send summary, send offline, send idle, send refused
// (a Send still runs or nothing to send).

#include "ZelkWindowFit.h"
#include "ZelkWindowPictures.h"
#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "ZelkAgentReceiver.h"
#include "ZelkShellCapture.h"
#include "ZelkUiRuleAnswers.h"
#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/ZelkColleagueLookup.h"
#include "FileTrans/Connection/ZelkRelayConnection.h"
#include "FileTrans/Connection/UDPConnection.h"
#include "FileTrans/Windows/ZelkChooseFileForm.h"
#include "FileTrans/Windows/OrgPanel/ZelkDragLable.h"
#include "FileTrans/Module/ZelkFileTransfer.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Connection/ZelkGetOrganizationThread.h"
#include "FileTrans/Engine/ZelkSendFileEntries.h"
#include "FileTrans/Engine/ZelkSendFileManager.h"
#include "FileTrans/Engine/ZelkSendJob.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTableWidget>
#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <list>
#include <unistd.h>

extern "C" ZelkFileTransferIntf *getFileTransferIntf();
extern "C" void release();

namespace {

constexpr int LookupWaitMs = 30000;

void say(const QJsonObject &line)
{
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    fflush(stdout);
}

QJsonArray addresses(const QList<quint32> &list)
{
    QJsonArray out;
    for (quint32 a : list)
        out.append(QHostAddress(a).toString());
    return out;
}

QJsonObject presence(const char *event = "presence")
{
    QJsonObject table;
    const auto employees = ZelkFileTransferOptionIntf::instance()->employees();
    for (auto it = employees.cbegin(); it != employees.cend(); ++it)
        table.insert(it.key(), addresses(it.value().ipv4List));
    return QJsonObject{{"event", event}, {"table", table}};
}

QJsonArray employeeIds(const QList<ST_EmployeeInfo *> &employees)
{
    QJsonArray out;
    for (const ST_EmployeeInfo *e : employees) {
        if (e)
            out.append(e->employeeId);
    }
    return out;
}

// The nodes after a list's head node.
QJsonArray nodes(const ST_OrganizationNode *head, int depth = 0)
{
    QJsonArray out;
    for (const ST_OrganizationNode *n = head ? head->next : nullptr; n && depth < 64; n = n->next) {
        out.append(QJsonObject{{"id", n->id},
                               {"text", n->text},
                               {"employees", employeeIds(n->employees)},
                               {"children", nodes(n->children, depth + 1)}});
    }
    return out;
}

QJsonObject organization(bool loaded)
{
    const ST_OrganizationNode *root = ZelkFileTransferOptionIntf::instance()->organizationRoot();
    QJsonObject line{{"event", "org"}, {"loaded", loaded}};
    if (root) {
        line.insert("company", QJsonObject{{"id", root->id}, {"text", root->text},
                                           {"employees", employeeIds(root->employees)}});
        line.insert("tree", nodes(root));
    }
    return line;
}

QWidget *visibleWindow(const QString &className)
{
    // The active modal box first: it is what the user sees on top.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible() && modal->metaObject()->className() == className)
        return modal;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->metaObject()->className() == className)
            return w;
    }
    return nullptr;
}

class Agent : public QObject
{
public:
    explicit Agent(bool windows)
        : m_windows(windows)
    {
    }

    bool start()
    {
        QLibrary login(VekLoginLibrary::cachedDllPath());
        auto getLogin = reinterpret_cast<VekGetLoginIntfFunc>(login.resolve(VekLoginExports::GetLoginIntf));
        if (!getLogin || !getLogin()) {
            say({{"event", "error"}, {"detail", "login library not found"}});
            return false;
        }
        getLogin()->login();
        if (!getLogin()->isLogin()) {
            say({{"event", "error"}, {"detail", "sign-in failed"}});
            return false;
        }
        createModule();
        m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdin, &QSocketNotifier::activated, this, [this] { readCommands(); });
        return true;
    }

private:
    void createModule()
    {
        m_module = static_cast<ZelkFileTransfer *>(getFileTransferIntf());
        m_module->setReceiveWindows(m_windows);
        m_module->startService();
        m_receiver = new ZelkAgentReceiver(TCPServiceServerListen::getInstance(), say);
        m_receiver->setParent(this);
        TCPConnection *tcp = m_module->tcpConnection();
        UDPConnection *udp = m_module->udpConnection();
        connect(tcp, &TCPConnection::sigSignedIn, this, [] { say({{"event", "signed in"}}); });
        connect(tcp->relay(), &TCPServiceClientBasic::sigTransferFailed, this, [](QAbstractSocket::SocketError e) {
            if (int(e) == 0)
                say({{"event", "signed out"}});
        });
        connect(tcp, &TCPConnection::sigKickout, this, [] { say({{"event", "kicked out"}}); });
        connect(tcp->lookup(), &ZelkColleagueLookup::sigEmployeeStatusGet, this, [this] { sayLookup("server"); });
        connect(udp, &UDPConnection::sigUserUpdate, this, [] { say(presence("presence changed")); });
        // Queued: the module files the load first.
        connect(m_module->organizationThread(), &ZelkGetOrganizationThread::sigChecked, this,
                [this] { say(organization(m_module && m_module->isOrganizationLoaded())); },
                Qt::QueuedConnection);
        say({{"event", "ready"}, {"pid", qint64(getpid())}});
    }

    void sayLookup(const char *via)
    {
        QJsonArray rows;
        for (const ST_EmployeeInfo *e : qAsConst(m_pointers))
            rows.append(QJsonObject{{"id", e->employeeId}, {"status", e->status}, {"ips", addresses(e->ipv4List)}});
        say({{"event", "lookup"}, {"via", via}, {"result", rows}});
    }

    void readCommands()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_stdin->setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        m_input.append(buffer, int(n));
        int end;
        while ((end = m_input.indexOf('\n')) >= 0) {
            const QByteArray line = m_input.left(end);
            m_input.remove(0, end + 1);
            command(QJsonDocument::fromJson(line).object());
        }
    }

    void command(const QJsonObject &c)
    {
        const QString cmd = c.value("cmd").toString();
        if (m_receiver && m_receiver->command(cmd, c))
            return;
        if (cmd == "quit") {
            QCoreApplication::exit(0);
        } else if (cmd == "presence") {
            say(presence());
        } else if (cmd == "release") {
            if (m_module)
                ::release();
            m_module = nullptr;
            say({{"event", "released"}});
        } else if (cmd == "lookup" && m_module) {
            // Earlier asks' records stay: their answers may still come.
            m_pointers.clear();
            for (const QJsonValue &id : c.value("ids").toArray()) {
                m_asked.emplace_back();
                m_asked.back().employeeId = id.toString();
                m_pointers.append(&m_asked.back());
            }
            if (!m_module->tcpConnection()->lookup()->GetEmployeeStatusAndIP(m_pointers, {})) {
                m_module->udpConnection()->GetEmployeeStatusAndIP(m_pointers);
                sayLookup("lan");
            }
        } else if (cmd == "org" && m_module) {
            say(organization(m_module->isOrganizationLoaded()));
        } else if (cmd == "reload" && m_module) {
            m_module->reloadOrganization();
            say({{"event", "reloading"}, {"loaded", m_module->isOrganizationLoaded()}});
        } else if (cmd == "send" && m_module) {
            startSend(c);
        } else if (cmd == "sendwindow" && m_module) {
            m_windowRecipients.push_back(ST_EmployeeInfo());
            ST_EmployeeInfo &e = m_windowRecipients.back();
            e.employeeId = c.value("id").toString();
            e.realName = c.value("name").toString(e.employeeId);
            e.status = 0;
            QList<QUrl> urls;
            for (const QJsonValue &path : c.value("paths").toArray())
                urls << QUrl::fromLocalFile(path.toString());
            m_module->sendFilesToEmployee(&e, urls);
            say({{"event", "send window"}, {"windows", m_module->sendWindows().size()}});
        } else if (cmd == "sendfiles" && m_module) {
            QList<QUrl> urls;
            for (const QJsonValue &path : c.value("paths").toArray())
                urls << QUrl::fromLocalFile(path.toString());
            m_module->showSendFileWindow(urls);
            say({{"event", "send window"}, {"windows", m_module->sendWindows().size()}});
        } else if (cmd == "orgwindow" && m_module) {
            m_module->showOrganizationWindow(QPoint(c.value("x").toInt(), c.value("y").toInt()));
            say({{"event", "org window"}});
        } else if (cmd == "history" && m_module) {
            m_module->showTransHistory();
            say({{"event", "history window"}});
        } else if (cmd == "drop") {
            drop(c);
        } else if (cmd == "type") {
            type(c);
        } else if (cmd == "table") {
            table(c);
        } else if (cmd == "click") {
            click(c);
        } else if (cmd == "shot") {
            shot(c);
        } else if (cmd == "windows") {
            QJsonArray list;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->isVisible())
                    list.append(QJsonObject{{"class", w->metaObject()->className()}, {"title", w->windowTitle()}});
            }
            say({{"event", "windows"}, {"list", list}});
        } else if (cmd == "cancel" && m_job) {
            const QString id = c.value("id").toString();
            if (id.isEmpty()) {
                m_job->cancelAll();
            } else {
                for (ST_EmployeeInfo *e : qAsConst(m_sendPointers)) {
                    if (e->employeeId == id)
                        m_job->cancel(quintptr(e));
                }
            }
        } else {
            say({{"event", "error"}, {"detail", "unknown command"}});
        }
    }

    void click(const QJsonObject &c)
    {
        QWidget *window = visibleWindow(c.value("window").toString());
        QAbstractButton *button = nullptr;
        if (window) {
            const QString object = c.value("object").toString();
            const QString text = c.value("text").toString();
            for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
                if ((!object.isEmpty() && b->objectName() == object) || (!text.isEmpty() && b->text() == text)) {
                    button = b;
                    break;
                }
            }
        }
        if (!button || !button->isEnabled()) {
            say({{"event", "error"}, {"detail", "no such button"}, {"window", c.value("window")}});
            return;
        }
        say({{"event", "clicked"}, {"window", c.value("window")}});
        // A box it opens runs its own loop: the click goes from the event
        // loop, so this command has been answered first.
        QTimer::singleShot(0, button, [button] { button->click(); });
    }

    // The first visible widget of the class in the window, with the object
    // name and a label child showing the text when they are given.
    static QWidget *findWidget(const QJsonObject &c)
    {
        QWidget *window = visibleWindow(c.value("window").toString());
        if (!window)
            return nullptr;
        const QString className = c.value("class").toString();
        const QString object = c.value("object").toString();
        const QString label = c.value("label").toString();
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!w->isVisible() || (!className.isEmpty() && className != w->metaObject()->className())
                || (!object.isEmpty() && w->objectName() != object))
                continue;
            if (label.isEmpty())
                return w;
            for (const QLabel *l : w->findChildren<QLabel *>()) {
                if (l->text() == label)
                    return w;
            }
        }
        return nullptr;
    }

    void drop(const QJsonObject &c)
    {
        QPointer<QWidget> target = findWidget(c);
        if (!target) {
            say({{"event", "error"}, {"detail", "no such widget"}, {"window", c.value("window")}});
            return;
        }
        QList<QUrl> urls;
        for (const QJsonValue &path : c.value("paths").toArray())
            urls << QUrl::fromLocalFile(path.toString());
        const auto *tile = qobject_cast<ZelkDragLable *>(target.data());
        say({{"event", "dropped"}, {"window", c.value("window")}, {"active", !tile || tile->isActive()}});
        // As a drag ending on the widget: enter, move, drop, from the event
        // loop (the drop may open boxes of its own).
        QTimer::singleShot(0, this, [target, urls] {
            if (!target)
                return;
            QMimeData data;
            data.setUrls(urls);
            const QPoint at = target->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            if (target)
                QCoreApplication::sendEvent(target, &move);
            QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            if (target)
                QCoreApplication::sendEvent(target, &dropped);
        });
    }

    void type(const QJsonObject &c)
    {
        auto *edit = qobject_cast<QLineEdit *>(findWidget(c));
        if (!edit) {
            say({{"event", "error"}, {"detail", "no such edit"}, {"window", c.value("window")}});
            return;
        }
        // Focus as a click gives it (the hint goes), then the keys.
        QApplication::setActiveWindow(edit->window());
        edit->setFocus(Qt::MouseFocusReason);
        edit->clear();
        for (const QChar ch : c.value("text").toString()) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(edit, &press);
        }
        say({{"event", "typed"}, {"text", edit->text()}});
        if (c.value("return").toBool()) {
            QPointer<QLineEdit> guard(edit);
            QTimer::singleShot(0, this, [guard] {
                if (!guard)
                    return;
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(guard, &press);
            });
        }
    }

    void table(const QJsonObject &c)
    {
        auto *widget = qobject_cast<QTableWidget *>(findWidget(c));
        QJsonArray rows;
        if (widget) {
            for (int row = 0; row < widget->rowCount(); ++row) {
                QJsonArray cells;
                for (int column = 0; column < widget->columnCount(); ++column) {
                    const QTableWidgetItem *item = widget->item(row, column);
                    cells.append(item ? item->text() : QString());
                }
                rows.append(cells);
            }
        }
        say({{"event", "table"}, {"found", widget != nullptr}, {"rows", rows}});
    }

    void shot(const QJsonObject &c)
    {
        const QString name = c.value("window").toString();
        QScreen *screen = QGuiApplication::primaryScreen();
        QPixmap picture;
        QJsonObject about; // title, place and pictures of the window taken
        if (name.isEmpty()) {
            picture = screen ? screen->grabWindow(0) : QPixmap();
        } else if (QWidget *window = visibleWindow(name)) {
            // Another program's window may lie over it: on top first.
            window->raise();
            window->activateWindow();
            for (int i = 0; i < 20; ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(10);
            }
            picture = screen ? screen->grabWindow(window->winId()) : QPixmap();
            if (picture.isNull() || picture.width() < 2)
                picture = window->grab();
            int pictures = 0;
            const QStringList missing = zelkMissingPictures(window, &pictures);
            const QRect frame = window->frameGeometry();
            const QRect area = screen ? screen->availableGeometry() : QRect();
            about = {{"title", window->windowTitle()}, {"x", frame.x()}, {"y", frame.y()},
                     {"width", frame.width()}, {"height", frame.height()},
                     {"areaX", area.x()}, {"areaY", area.y()}, {"areaWidth", area.width()},
                     {"areaHeight", area.height()},
                     {"pictures", pictures}, {"missing", QJsonArray::fromStringList(missing)},
                     {"cramped", QJsonArray::fromStringList(zelkWindowFitProblems(window))}};
        }
        const QString path = c.value("path").toString();
        const bool ok = !picture.isNull() && !path.isEmpty() && picture.save(path, "PNG");
        QJsonObject line{{"event", "shot"}, {"window", name}, {"path", path}, {"ok", ok}};
        for (auto it = about.begin(); it != about.end(); ++it)
            line.insert(it.key(), it.value());
        say(line);
    }

    QString idOf(quintptr key) const
    {
        for (const ST_EmployeeInfo &e : m_sendTo) {
            if (quintptr(&e) == key)
                return e.employeeId;
        }
        return QString();
    }

    // A Send's event with its tag: a caller that sends again tells the
    // events of an earlier Send from those of its own.
    void saySend(QJsonObject line) const
    {
        if (!m_sendTag.isUndefined())
            line.insert("tag", m_sendTag);
        say(line);
    }

    void startSend(const QJsonObject &c)
    {
        // A Send that still waits for its look-up runs as much as a started one.
        if (m_sendPending || (m_job && m_job->isRunning())) {
            QJsonObject refused{{"event", "send refused"}, {"detail", "a Send runs"}};
            if (c.contains("tag"))
                refused.insert("tag", c.value("tag"));
            say(refused);
            return;
        }
        m_files.clear();
        for (const QJsonValue &path : c.value("paths").toArray())
            ZelkSendFileEntries::add(m_files, path.toString(), &m_runningNumber);
        if (m_files.isEmpty()) {
            QJsonObject refused{{"event", "send refused"}, {"detail", "nothing to send"}};
            if (c.contains("tag"))
                refused.insert("tag", c.value("tag"));
            say(refused);
            return;
        }
        m_sendTag = c.value("tag");
        m_description = c.value("description").toString();
        // Earlier Sends' records stay: their look-up answers may still come.
        m_sendPointers.clear();
        for (const QJsonValue &id : c.value("ids").toArray()) {
            m_sendTo.emplace_back();
            m_sendTo.back().employeeId = id.toString();
            m_sendTo.back().realName = id.toString();
            m_sendPointers.append(&m_sendTo.back());
        }
        if (!m_job) {
            m_job = new ZelkSendJob(m_module->tcpConnection(), this);
            connect(m_job, &ZelkSendJob::sigManagerStarted, this, [this](ST_EmployeeInfo *e) {
                saySend({{"event", "send started"}, {"id", e->employeeId}, {"ips", addresses(e->ipv4List)}});
            });
            connect(m_job, &ZelkSendJob::sigUpdateTransStatusInfo, this, [this](const ZelkTransStatusInfo &s) {
                saySend({{"event", "send progress"},
                     {"id", idOf(s.recipient)},
                     {"state", s.state},
                     {"doneFiles", s.doneFiles},
                     {"totalFiles", s.totalFiles},
                     {"doneBytes", s.doneBytes},
                     {"currentBytes", s.currentBytes},
                     {"totalBytes", s.totalBytes}});
            });
            connect(m_job, &ZelkSendJob::sigManagerFinished, this, [this](quintptr key, int code) {
                saySend({{"event", "send result"}, {"id", idOf(key)}, {"code", code}});
            });
            connect(m_job, &ZelkSendJob::sigSummary, this, [this](const QString &text, bool failures) {
                saySend({{"event", "send summary"}, {"text", text}, {"failures", failures}});
            });
            connect(m_job, &ZelkSendJob::sigOffline, this,
                    [this](const QString &text) { saySend({{"event", "send offline"}, {"text", text}}); });
            connect(m_job, &ZelkSendJob::sigIdle, this, [this] { saySend({{"event", "send idle"}}); });
        }
        // The answer to its own ask starts the Send, as in the window; the
        // organisation's answers and status pushes may come first.
        auto *once = new QObject(this);
        m_sendPending = true;
        auto go = [this, once] {
            if (once->property("fired").toBool())
                return;
            once->setProperty("fired", true);
            once->deleteLater();
            m_sendPending = false;
            m_job->start(m_sendPointers, m_files, m_description);
        };
        // A look-up the server never answers (it died meanwhile) ends the
        // Send before it began, so a new one can be asked for.
        QTimer::singleShot(LookupWaitMs, once, [this, once] {
            once->setProperty("fired", true);
            once->deleteLater();
            m_sendPending = false;
            saySend({{"event", "send refused"}, {"detail", "no look-up answer"}});
        });
        TCPConnection *tcp = m_module->tcpConnection();
        if (const quint64 ask = tcp->lookup()->GetEmployeeStatusAndIP(m_sendPointers, {})) {
            connect(tcp->lookup(), &ZelkColleagueLookup::sigEmployeeStatusGet, once, [ask, go](quint64 answered) {
                if (answered == ask)
                    go();
            });
            return;
        }
        // The presence answers within its look-up or not at all.
        UDPConnection *udp = m_module->udpConnection();
        const QMetaObject::Connection answer = connect(udp, &UDPConnection::sigEmployeeStatusGet, once, go);
        udp->GetEmployeeStatusAndIP(m_sendPointers);
        disconnect(answer);
    }

    bool m_windows = false;
    std::list<ST_EmployeeInfo> m_windowRecipients;
    ZelkFileTransfer *m_module = nullptr;
    ZelkAgentReceiver *m_receiver = nullptr;
    QSocketNotifier *m_stdin = nullptr;
    QByteArray m_input;
    std::list<ST_EmployeeInfo> m_asked;
    QList<ST_EmployeeInfo *> m_pointers;
    ZelkSendJob *m_job = nullptr;
    // Stable addresses: the job keys its recipients by them.
    std::list<ST_EmployeeInfo> m_sendTo;
    QList<ST_EmployeeInfo *> m_sendPointers;
    QMap<QString, ZelkTransFileInfo> m_files;
    QString m_description;
    QJsonValue m_sendTag = QJsonValue(QJsonValue::Undefined);
    bool m_sendPending = false;
    int m_runningNumber = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    // What the windows open is written to $ZELK_SHELL_CAPTURE, when set.
    ZelkShellCapture::install();
    QApplication app(argc, argv);
    // Questions answered from $ZELK_UI_ANSWERS, listed in $ZELK_UI_LOG.
    ZelkUiRuleAnswers::install();
    Agent agent(app.arguments().contains(QStringLiteral("--windows")));
    if (!agent.start())
        return 2;
    const int rc = app.exec();
    ::release();
    return rc;
}
