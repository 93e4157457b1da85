/*
 * Splits a multipart/form-data body into named parts, held in memory. boundaryOf takes the
 * boundary from the Content-Type value, and its result goes into parse, which refuses an empty
 * one; a header that does not fit therefore fails there. parse walks from delimiter to delimiter
 * and hands over the form only when it has reached a valid end, so a failed call leaves *out
 * unchanged.
 */
#include "WebMultipartForm.h"

#include <QRegularExpression>

namespace {
constexpr int MaxParts = 64;
}

QByteArray WebMultipartForm::boundaryOf(const QByteArray &contentType)
{
    const QByteArray lower = contentType.toLower();
    if (!lower.trimmed().startsWith("multipart/form-data"))
        return QByteArray();
    const int at = lower.indexOf("boundary=");
    if (at < 0)
        return QByteArray();
    // The lower-case copy has the same length, so its index fits the original. The boundary is cut
    // from the original because its case matters.
    QByteArray b = contentType.mid(at + 9);
    const int semi = b.indexOf(';');
    if (semi >= 0)
        b = b.left(semi);
    b = b.trimmed();
    if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"'))
        b = b.mid(1, b.size() - 2);
    // 70 characters is the longest boundary that MIME allows.
    return b.size() <= 70 ? b : QByteArray();
}

const WebMultipartForm::Part *WebMultipartForm::part(const QString &name) const
{
    for (const Part &p : parts) {
        // Points into the list of parts, so it is valid only while the form lives unchanged. With
        // duplicate names the first part is returned.
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

bool WebMultipartForm::parse(const QByteArray &body, const QByteArray &boundary, WebMultipartForm *out, QString *error)
{
    if (boundary.isEmpty()) {
        *error = QStringLiteral("no multipart boundary");
        return false;
    }
    const QByteArray first = "--" + boundary + "\r\n";
    // The CR LF before a boundary belongs to the delimiter, not to the data: "abc\r\n--x" with
    // boundary "x" yields "abc". The very first boundary has no such line end before it.
    const QByteArray delimiter = "\r\n--" + boundary;
    if (!body.startsWith(first)) {
        *error = QStringLiteral("the body does not start with the boundary");
        return false;
    }
    WebMultipartForm form;
    int pos = first.size();
    // The start or ; before the name keeps this from matching the end of filename="...".
    static const QRegularExpression nameRx(QStringLiteral("(?:^|;)\\s*name=\"([^\"]*)\""));
    static const QRegularExpression fileRx(QStringLiteral(";\\s*filename=\"([^\"]*)\""));
    for (;;) {
        const int headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0) {
            *error = QStringLiteral("a part without the end of its head");
            return false;
        }
        Part part;
        bool formData = false;
        // Splitting at LF leaves a CR on the lines, which trimmed removes.
        for (const QByteArray &line : body.mid(pos, headEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const int colon = l.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = l.left(colon).trimmed().toLower();
            const QString value = QString::fromUtf8(l.mid(colon + 1).trimmed());
            if (name == "content-disposition") {
                formData = value.startsWith(QLatin1String("form-data"), Qt::CaseInsensitive);
                // 9 is the length of "form-data". With another type the cut makes no sense, but
                // the part is refused below anyway.
                const auto n = nameRx.match(value.mid(9));
                if (n.hasMatch())
                    part.name = n.captured(1);
                const auto f = fileRx.match(value);
                if (f.hasMatch()) {
                    // An empty filename="" still makes the part a file.
                    part.isFile = true;
                    part.fileName = f.captured(1);
                }
            } else if (name == "content-type") {
                part.contentType = value.toUtf8();
            }
        }
        if (!formData || part.name.isEmpty()) {
            *error = QStringLiteral("a part without a form-data name");
            return false;
        }
        const int dataStart = headEnd + 4;
        // Searching right after the head also finds a delimiter that follows at once, which gives
        // a part with empty data.
        const int next = body.indexOf(delimiter, dataStart);
        if (next < 0) {
            *error = QStringLiteral("the form has no end piece");
            return false;
        }
        part.data = body.mid(dataStart, next - dataStart);
        const int after = next + delimiter.size();
        const QByteArray rest2 = body.mid(after, 2);
        const bool endPiece = rest2 == "\r\n" && after + 2 == body.size();
        // Before the feedback client's end piece, a text field still
        // carries the CR LF of its own line.
        if (endPiece && !part.isFile && part.data.endsWith("\r\n"))
            part.data.chop(2);
        form.parts.append(part);
        // Tested after the append: 64 parts pass, and the 65th fails the form.
        if (form.parts.size() > MaxParts) {
            *error = QStringLiteral("more than %1 parts").arg(MaxParts);
            return false;
        }
        // Anything behind the closing "--" is ignored.
        if (rest2 == "--" || endPiece) {
            // "--" closes the form; a bare CR LF at the very end is the
            // feedback client's end piece.
            *out = form;
            return true;
        }
        if (rest2 != "\r\n") {
            *error = QStringLiteral("text after a boundary");
            return false;
        }
        // Skips the CR LF after the boundary, so pos is at the next part's head.
        pos = after + 2;
    }
}
