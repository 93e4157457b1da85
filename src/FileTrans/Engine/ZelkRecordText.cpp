#include "FileTrans/Engine/ZelkRecordText.h"

#include <QMap>
#include <QStringList>

#include <cstring>

// The rules are those of the settings parser's INI format (no codec set),
// kept exactly: its quirks included, since records it wrote are read here
// and records written here are read by earlier versions through it.
namespace {

const char HexDigits[] = "0123456789ABCDEF";

bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

void escapedKey(const QString &key, QByteArray *out)
{
    for (const QChar c : key) {
        uint ch = c.unicode();
        if (ch == '/') {
            *out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            *out += char(ch);
        } else if (ch <= 0xFF) {
            *out += '%';
            *out += HexDigits[ch / 16];
            *out += HexDigits[ch % 16];
        } else {
            *out += "%U";
            char digits[4];
            for (int i = 3; i >= 0; --i, ch >>= 4)
                digits[i] = HexDigits[ch % 16];
            out->append(digits, 4);
        }
    }
}

// Anything but printable ASCII as "\x" and its code; a hex digit right
// after such an escape is escaped too, or it would be read as part of it.
// Quoted where a ";", "," or "=" is in it or a space at either end.
void escapedString(const QString &text, QByteArray *out)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    const int start = out->size();
    for (const QChar c : text) {
        const uint ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(ch)) {
            *out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            *out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': *out += "\\a"; break;
        case '\b': *out += "\\b"; break;
        case '\f': *out += "\\f"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        case '\t': *out += "\\t"; break;
        case '\v': *out += "\\v"; break;
        case '"':
        case '\\':
            *out += '\\';
            *out += char(ch);
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                *out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                *out += char(ch);
            }
        }
    }
    if (needsQuotes || (start < out->size() && (out->at(start) == ' ' || out->at(out->size() - 1) == ' '))) {
        out->insert(start, '"');
        *out += '"';
    }
}

enum Traits { Space = 0x1, Special = 0x2 };

int traitsOf(char c)
{
    switch (c) {
    case '\t':
    case ' ':
        return Space;
    case '\n':
    case '\r':
        return Space | Special;
    case '"':
    case ';':
    case '=':
    case '\\':
        return Special;
    default:
        return 0;
    }
}

// The next line from pos on: where it starts, its length and its first
// "=" outside quotes (-1: none). A quoted text goes on over line ends; a
// ";" begins a comment at the start of a line and ends the line elsewhere
// outside quotes. False when no line is left.
bool readLine(const QByteArray &data, int &pos, int &lineStart, int &lineLen, int &equalsPos)
{
    const int size = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = pos;
    while (lineStart < size && (traitsOf(data.at(lineStart)) & Space))
        ++lineStart;
    int i = lineStart;
    while (i < size) {
        while (!(traitsOf(data.at(i)) & Special)) {
            if (++i == size)
                goto lineEnds;
        }
        const char ch = data.at(i++);
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                goto lineEnds;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char next = data.at(i++);
                if (i < size) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && (traitsOf(data.at(i)) & Space))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                goto lineEnds;
            }
        }
    }
lineEnds:
    pos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

// A key or section name: "\" for "/", "%" and two or "%U" and four hex
// digits for a character, anything else as a Latin-1 character.
QString unescapedKey(const QByteArray &key, int from, int to)
{
    QString result;
    int i = from;
    while (i < to) {
        int ch = uchar(key.at(i));
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(char(ch));
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (key.at(i + 1) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        if (first + digits <= to)
            ch = key.mid(first, digits).toInt(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(ch);
        i = first + digits;
    }
    return result;
}

void chopTrailingSpaces(QString &text, int limit)
{
    int n = text.size() - 1;
    while (n >= limit && (text.at(n) == QLatin1Char(' ') || text.at(n) == QLatin1Char('\t')))
        text.truncate(n--);
}

// A value: quotes, escapes (C's, "\x" hex and octal), a line end after
// "\" left out, spaces and tabs at either end of an unquoted text left
// out; an unquoted "," makes it a list (true, the items in list).
bool unescapedValue(const QByteArray &data, int from, int to, QString &text, QStringList &list)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    enum State { SkipSpaces, Normal, HexEscape, OctEscape, Done };
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    uint escapeValue = 0;
    int chopLimit = 0;
    int i = from;
    State state = SkipSpaces;
    while (state != Done) {
        switch (state) {
        case SkipSpaces:
            while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
                ++i;
            chopLimit = text.size();
            state = Normal;
            break;
        case Normal: {
            if (i >= to) {
                if (!quoted)
                    chopTrailingSpaces(text, chopLimit);
                state = Done;
                break;
            }
            const char c = data.at(i);
            if (c == '\\') {
                ++i;
                if (i >= to) {
                    state = Done;
                    break;
                }
                const char ch = data.at(i++);
                bool known = false;
                for (const auto &escape : escapes) {
                    if (ch == escape[0]) {
                        text += QLatin1Char(escape[1]);
                        known = true;
                        break;
                    }
                }
                if (known) {
                    chopLimit = text.size();
                    break;
                }
                if (ch == 'x') {
                    escapeValue = 0;
                    if (i >= to) {
                        state = Done;
                        break;
                    }
                    if (isHexDigit(uchar(data.at(i)))) {
                        state = HexEscape;
                        break;
                    }
                } else if (ch >= '0' && ch <= '7') {
                    escapeValue = uint(ch - '0');
                    state = OctEscape;
                    break;
                } else if (ch == '\n' || ch == '\r') {
                    if (i < to) {
                        const char next = data.at(i);
                        if ((next == '\n' || next == '\r') && next != ch)
                            ++i;
                    }
                }
                // Any other character after "\" is left out.
                chopLimit = text.size();
            } else if (c == '"') {
                ++i;
                quoted = true;
                inQuotes = !inQuotes;
                if (!inQuotes)
                    state = SkipSpaces;
            } else if (c == ',' && !inQuotes) {
                if (!quoted)
                    chopTrailingSpaces(text, chopLimit);
                if (!isList) {
                    isList = true;
                    list.clear();
                }
                list.append(text);
                text.clear();
                quoted = false;
                ++i;
                state = SkipSpaces;
            } else {
                int j = i + 1;
                while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',')
                    ++j;
                text += QString::fromLatin1(data.constData() + i, j - i);
                i = j;
            }
            break;
        }
        case HexEscape:
        case OctEscape: {
            const bool hex = state == HexEscape;
            if (i >= to) {
                text += QChar(ushort(escapeValue));
                state = Done;
                break;
            }
            char ch = data.at(i);
            if (hex && ch >= 'a')
                ch = char(ch - ('a' - 'A'));
            if (hex && ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'))) {
                escapeValue = (escapeValue << 4) + uint(ch <= '9' ? ch - '0' : ch - 'A' + 10);
                ++i;
            } else if (!hex && ch >= '0' && ch <= '7') {
                escapeValue = (escapeValue << 3) + uint(ch - '0');
                ++i;
            } else {
                text += QChar(ushort(escapeValue));
                chopLimit = text.size();
                state = Normal;
            }
            break;
        }
        case Done:
            break;
        }
    }
    if (isList)
        list.append(text);
    return isList;
}

// A text as the value it stands for: "@@" begins a text that began with
// "@", "@ByteArray(...)" bytes; what "@" marks as another type (a
// serialized variant, a rectangle...) is no value of a record.
QVariant valueOf(const QString &text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QVariant(text.midRef(11, text.size() - 12).toLatin1());
        if (text.startsWith(QLatin1String("@String(")))
            return text.mid(8, text.size() - 9);
        if (text == QLatin1String("@Invalid()"))
            return QVariant();
        for (const char *type : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("}) {
            if (text.startsWith(QLatin1String(type)))
                return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

QVariant listValueOf(const QStringList &items)
{
    QStringList texts = items;
    for (QString &text : texts) {
        if (!text.startsWith(QLatin1Char('@')))
            continue;
        if (text.size() < 2 || text.at(1) != QLatin1Char('@')) {
            QVariantList values;
            for (const QString &item : items)
                values << valueOf(item);
            return values;
        }
        text.remove(0, 1);
    }
    return texts;
}

// The keys of one section's lines; false where a line holds no "=".
bool readSection(const QByteArray &data, QVariantMap *keys)
{
    bool ok = true;
    int pos = 0;
    int lineStart = 0;
    int lineLen = 0;
    int equalsPos = -1;
    while (readLine(data, pos, lineStart, lineLen, equalsPos)) {
        if (equalsPos == -1) {
            if (data.at(lineStart) != ';')
                ok = false;
            continue;
        }
        int keyEnd = equalsPos;
        while (keyEnd > lineStart && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t'))
            --keyEnd;
        const QString key = unescapedKey(data, lineStart, keyEnd);
        QString text;
        QStringList list;
        const QVariant value = unescapedValue(data, equalsPos + 1, lineStart + lineLen, text, list)
                                   ? listValueOf(list)
                                   : valueOf(text);
        if (keys && !key.isEmpty() && !key.contains(QLatin1Char('/')))
            keys->insert(key, value);
    }
    return ok;
}

} // namespace

namespace ZelkRecordText {

QByteArray format(const QVariantMap &keys)
{
    QByteArray text;
    if (keys.isEmpty())
        return text;
    text += "[General]\n";
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (it.key().isEmpty() || it.key().contains(QLatin1Char('/')))
            return QByteArray();
        QString value;
        switch (it.value().userType()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            value = it.value().toString();
            break;
        default:
            return QByteArray();
        }
        // A text holding a NUL is marked as one, or the parser would not
        // read it back whole.
        if (value.contains(QChar::Null))
            value = QLatin1String("@String(") + value + QLatin1Char(')');
        else if (value.startsWith(QLatin1Char('@')))
            value.prepend(QLatin1Char('@'));
        escapedKey(it.key(), &text);
        text += '=';
        escapedString(value, &text);
        text += '\n';
    }
    return text;
}

bool parse(const QByteArray &text, QVariantMap *keys)
{
    keys->clear();
    // The lines of each section, its parts joined in the order they come;
    // the top level's under the empty name.
    QMap<QString, QByteArray> sections;
    QString current;
    bool ok = true;
    int pos = 0;
    int sectionStart = 0;
    int lineStart = 0;
    int lineLen = 0;
    int equalsPos = -1;
    const auto flush = [&] {
        QByteArray &lines = sections[current];
        if (!lines.isEmpty())
            lines += '\n';
        lines += text.mid(sectionStart, lineStart - sectionStart);
    };
    while (readLine(text, pos, lineStart, lineLen, equalsPos)) {
        if (text.at(lineStart) != '[')
            continue;
        flush();
        // Looked for within the line only: many lines of "[" alone must not
        // each search the rest of the text.
        const char *line = text.constData() + lineStart;
        const void *close = std::memchr(line, ']', size_t(lineLen));
        QByteArray name;
        if (!close) {
            ok = false;
            name = text.mid(lineStart + 1, lineLen - 1);
        } else {
            name = text.mid(lineStart + 1, int(static_cast<const char *>(close) - line) - 1);
        }
        name = name.trimmed();
        if (qstricmp(name.constData(), "general") == 0) {
            current.clear();
        } else {
            current = qstricmp(name.constData(), "%general") == 0 ? QString::fromLatin1(name.mid(1))
                                                                   : unescapedKey(name, 0, name.size());
            current += QLatin1Char('/');
        }
        sectionStart = pos;
    }
    flush();
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        ok = readSection(it.value(), it.key().isEmpty() ? keys : nullptr) && ok;
    return ok;
}

} // namespace ZelkRecordText
