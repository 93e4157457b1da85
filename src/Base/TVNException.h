#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The exception of the archive library. Every raise carries the code -1.
class TVNException : public std::exception
{
public:
    explicit TVNException(const QString &message, int code = -1);

    QString message() const { return m_message; }
    int code() const { return m_code; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    int m_code;
    QByteArray m_utf8;
};

[[noreturn]] void raiseTVNException(const QString &message);
