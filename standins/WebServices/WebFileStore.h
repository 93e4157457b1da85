#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

// The served files below one folder: safe resolution of request paths,
// validators, and MD5s computed once per version of a file.
class WebFileStore
{
public:
    struct Info
    {
        QString path;
        qint64 size = 0;
        QByteArray etag;          // strong: size, modification time, inode
        QByteArray lastModified;  // HTTP date
        QDateTime modified;
    };

    void setRoot(const QString &root) { m_root = root; }
    // A regular file below the root, links and ".." refused; false when
    // there is none. mutated gives the validators of the "mutate" version.
    bool lookup(const QString &relative, bool mutated, Info *out) const;
    // Hexadecimal MD5 (lower case) of the file's bytes (as served when
    // mutated); empty when it cannot be read.
    QString md5(const Info &info, bool mutated);

    static QByteArray httpDate(const QDateTime &utc);
    // Every 4096th byte inverted: the other version of a file under "mutate".
    static void mutate(QByteArray &bytes, qint64 offset);

private:
    QString m_root;
    QHash<QString, QString> m_md5; // etag + path -> md5
};
