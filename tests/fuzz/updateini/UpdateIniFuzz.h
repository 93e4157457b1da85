#pragma once

#include "Update/ZelkUpdateInstall.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Takes arbitrary bytes as the content of "Update.ini", as the updater's
// install step reads it (GBK), and checks that what it accepts is one plain
// folder name, never a way out of the application folder. Shared by the
// libFuzzer target and the updater's unit test.
namespace UpdateIniFuzz {

// Returns the folder name taken, empty when refused.
inline QString run(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    const QString name = stagingFolderName(content);
    if (!name.isEmpty()
        && (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
            || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))))
        __builtin_trap();
    return name;
}

} // namespace UpdateIniFuzz
