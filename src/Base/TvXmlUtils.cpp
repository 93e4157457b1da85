#include "Base/TvXmlUtils.h"

#include <QSaveFile>
#include <QTextStream>

QDomElement addChildElement(QDomNode &parent, const QString &name)
{
    QDomDocument document = parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
    QDomElement element = document.createElement(name);
    parent.appendChild(element);
    return element;
}

void setAttributeUnlessDefault(QDomElement &element, const QString &name, const QString &value,
                               const QString &defaultValue)
{
    if (value == defaultValue && !element.hasAttribute(name))
        return;
    element.setAttribute(name, value);
}

bool saveXmlFile(QDomDocument &document, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!document.firstChild().isProcessingInstruction()) {
        const QDomProcessingInstruction declaration = document.createProcessingInstruction(
            QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"utf-8\" "));
        // In front of everything, not just of the root: the writer drops
        // whatever stands before the declaration, leading comments included.
        document.insertBefore(declaration, document.firstChild());
    }
    QTextStream stream(&file);
    // The declaration says UTF-8, so the bytes are UTF-8 whatever the locale.
    stream.setCodec("UTF-8");
    document.save(stream, 1, QDomNode::EncodingFromTextStream);
    stream.flush();
    if (stream.status() != QTextStream::Ok) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}
