#pragma once

#include <QMessageLogContext>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

// Collects the Qt messages of the process (from any thread) while it exists.
class ZelkMessageCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString text;
        QString function;
    };

    // Forwarded messages also reach the handler installed before (the log
    // of the test run); others are only collected.
    enum class Forward { No, Yes };

    explicit ZelkMessageCapture(Forward forward = Forward::No) : m_forward(forward == Forward::Yes)
    {
        current() = this;
        m_previous = qInstallMessageHandler(&ZelkMessageCapture::handler);
    }
    ~ZelkMessageCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }

    QVector<Message> messages() const
    {
        QMutexLocker locker(&m_lock);
        return m_messages;
    }
    // Texts of the messages that contain the given part.
    QStringList texts(const QString &containing = QString()) const
    {
        QStringList out;
        for (const Message &m : messages()) {
            if (m.text.contains(containing))
                out << m.text;
        }
        return out;
    }
    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_messages.clear();
    }

private:
    Q_DISABLE_COPY(ZelkMessageCapture)
    static ZelkMessageCapture *&current()
    {
        static ZelkMessageCapture *instance = nullptr;
        return instance;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        ZelkMessageCapture *self = current();
        if (!self)
            return;
        {
            QMutexLocker locker(&self->m_lock);
            self->m_messages.append({type, text, QString::fromUtf8(context.function)});
        }
        if (self->m_forward && self->m_previous)
            self->m_previous(type, context, text);
    }

    mutable QMutex m_lock;
    QVector<Message> m_messages;
    const bool m_forward;
    QtMessageHandler m_previous = nullptr;
};
