#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>

// Channel number -> its downloaded package (registered as
// "VekChannelsDownloadPathMap").
using VekChannelsDownloadPathMap = QMap<int, QString>;

Q_DECLARE_METATYPE(VekChannelsDownloadPathMap)
