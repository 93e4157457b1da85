#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QString>

// One JSON object per line: each frame in and out and each link event. The
// caller puts sizes, types and ids in; never contents or key material.
class MessageServerTrace
{
public:
    MessageServerTrace();

    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_file.isOpen(); }
    // Adds "ms" (since start) and writes the line.
    void write(QJsonObject record);

private:
    Q_DISABLE_COPY(MessageServerTrace)
    QFile m_file;
    QElapsedTimer m_clock;
};
