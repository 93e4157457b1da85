#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A multipart/form-data body. The end piece may lack the closing "--"
// after the boundary, as the feedback client writes it.
struct WebMultipartForm
{
    struct Part
    {
        QString name;
        QString fileName;
        bool isFile = false;
        QByteArray contentType;
        QByteArray data;
    };
    QList<Part> parts;

    static QByteArray boundaryOf(const QByteArray &contentType);
    // False with a reason for a body that is not such a form.
    static bool parse(const QByteArray &body, const QByteArray &boundary, WebMultipartForm *out, QString *error);
    const Part *part(const QString &name) const;
};
