#pragma once

#include <QString>

#include <string>

// Text fields of the wire messages are UTF-8.
namespace ZelkWireText {

inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

inline QString text(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

} // namespace ZelkWireText
