/*
 * Keeps a map from products to their class names, read from an XML file and written back to one.
 * The user's file takes precedence over the one in the program directory, and without either the
 * map is built from the dictionaries. load keeps the parsed map with the path, time and size of
 * its file and parses again when one of them differs. save does not touch that map; new contents
 * come in through a later load.
 */
#include "App/Settings/Options/VekTrainClassSettings.h"

#include "App/Settings/Options/VekGetSelfInfoIniDataII.h"
#include "Base/TvXmlUtils.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Platform/PlatformPaths.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

namespace {
const QString FileName = QStringLiteral("SelfImationConfig/TransClassSettings.xml");
Q_LOGGING_CATEGORY(lcTrain, "zelk.settings.train")
} // namespace

VekTrainClassSettings *VekTrainClassSettings::instance()
{
    static VekTrainClassSettings settings;
    return &settings;
}

QString VekTrainClassSettings::userFilePath()
{
    return appDataDir() + FileName;
}

QString VekTrainClassSettings::programFilePath()
{
    return QDir(PlatformPaths::applicationDir()).filePath(FileName);
}

// Returns the kept map itself, not a copy, so a later call can change what an earlier caller still
// refers to.
VekTrainClassSettings::ClassMap &VekTrainClassSettings::load()
{
    QString path = userFilePath();
    if (!QFileInfo(path).isFile())
        path = programFilePath();
    const QFileInfo info(path);
    if (!info.isFile()) {
        VekGetSelfInfoIniDataII *dictionaries = VekGetSelfInfoIniDataII::instance();
        // Without a file, each product gets the same full list of lessons.
        const QStringList lessons = dictionaries->trainLessonTypes();
        m_classMap.clear();
        for (const QString &product : dictionaries->trainProductTypes())
            m_classMap.insert(product, lessons);
        m_readPath.clear(); // a file that turns up later is read
        return m_classMap;
    }

    QFile file(path);
    // A file that cannot be opened leaves the previous map in use, and the next call tries again.
    if (!file.open(QIODevice::ReadOnly))
        return m_classMap;
    // Taken before reading: a change during the read shows at the next load.
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    // The path matters as well: once save has created the user's file, it differs from the
    // program's path and the new file is parsed.
    if (path == m_readPath && modified == m_readModified && size == m_readSize)
        return m_classMap;

    // The map is cleared and the file's marks are stored before parsing. A malformed file
    // therefore gives an empty map and is not parsed again until it changes.
    m_classMap.clear();
    m_readPath = path;
    m_readModified = modified;
    m_readSize = size;
    QDomDocument document;
    if (!document.setContent(&file))
        return m_classMap;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("root"))
        return m_classMap;
    for (QDomElement product = root.firstChildElement(); !product.isNull();
         product = product.nextSiblingElement()) {
        const QString name = product.attribute(QStringLiteral("name"));
        if (name.trimmed().isEmpty())
            continue;
        QStringList classes;
        for (QDomElement c = product.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            const QString className = c.attribute(QStringLiteral("name"));
            if (!className.trimmed().isEmpty())
                classes << className;
        }
        m_classMap.insert(name, classes);
    }
    return m_classMap;
}

bool VekTrainClassSettings::save(const ClassMap &map)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("root"));
    document.appendChild(root);
    QStringList products = map.keys();
    // Sorting gives the same map the same order of products in the file on every save.
    std::sort(products.begin(), products.end());
    for (const QString &code : products) {
        QDomElement product = addChildElement(root, QStringLiteral("product"));
        setAttributeUnlessDefault(product, QStringLiteral("name"), code, QString());
        for (const QString &className : map.value(code)) {
            QDomElement c = addChildElement(product, QStringLiteral("class"));
            setAttributeUnlessDefault(c, QStringLiteral("name"), className, QString());
        }
    }
    const QString path = userFilePath();
    // The directory has to exist before the file can be written; mkpath also succeeds when it is
    // already there.
    if (!QDir().mkpath(QFileInfo(path).path()) || !saveXmlFile(document, path)) {
        qCWarning(lcTrain) << "cannot write" << path;
        return false;
    }
    return true;
}

void preloadRegionDictionary()
{
    VekGetSelfInfoIniDataII *dictionaries = VekGetSelfInfoIniDataII::instance();
    dictionaries->trainLessonTypes();
    dictionaries->trainProductTypes();
}
