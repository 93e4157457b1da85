#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

// The products and course classes the user follows for training notices,
// kept in TransClassSettings.xml:
//   <root><product name="code"><class name="class"/>...</product>...</root>
// The user's copy lives in the per-user folder; the program folder's copy,
// when there is one, is read until the user saves. The file is read again
// whenever its modification time or size differs from the last read.
class VekTrainClassSettings
{
public:
    using ClassMap = QHash<QString, QStringList>;

    static VekTrainClassSettings *instance();

    // Refreshed from the file when needed. Without a file every training
    // product follows every lesson type.
    ClassMap &load();
    // Writes the map as the user's file (atomically); false when it could
    // not be written. The instance's own map is read back by the next load.
    bool save(const ClassMap &map);

    // appDataDir() + "SelfImationConfig/TransClassSettings.xml".
    static QString userFilePath();
    // <program folder>/SelfImationConfig/TransClassSettings.xml.
    static QString programFilePath();

private:
    VekTrainClassSettings() = default;
    Q_DISABLE_COPY(VekTrainClassSettings)

    ClassMap m_classMap;
    QString m_readPath;
    QDateTime m_readModified;
    qint64 m_readSize = -1;
};

// Reads the training product and lesson lists of the self-information
// dictionaries once, so their files are loaded while the program starts.
void preloadRegionDictionary();
