#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

QDomElement addChildElement(QDomNode &parent, const QString &name);
// A new attribute is only added for a value other than the default; an
// existing one is always updated.
void setAttributeUnlessDefault(QDomElement &element, const QString &name, const QString &value,
                               const QString &defaultValue);
// Writes the document as UTF-8 with an indentation of 1, adding the "xml"
// declaration when the document has none. The file is replaced atomically;
// false (and the old file kept) when it cannot be written.
bool saveXmlFile(QDomDocument &document, const QString &path);
