/*
 * Loads the profile's choice lists from XML files into memory when the object is built and hands
 * them out by const reference. Every reader goes through readRoot, which turns a failed open, a
 * parse error or a wrong root name into a null element, so a bad file costs only its own list.
 * Three list readers cover three file shapes: attributes, child elements and strings in a SOAP
 * envelope; regions have a two-level reader of their own. The readers append without clearing, so
 * a list may be read again only while it is empty.
 */
#include "App/Settings/Options/VekGetSelfInfoIniDataII.h"

#include "Platform/PlatformPaths.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>

namespace {

// Carries both slashes because filePath joins its three parts without adding separators.
const QString kFolder = QStringLiteral("/SelfImationConfig/");

// Direct child elements in document order, with text and comments skipped. A null parent gives an
// empty list, which is why readAttributeList and readRegions need no null check after readRoot.
QList<QDomElement> childElements(const QDomElement &parent)
{
    QList<QDomElement> elements;
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        elements.append(child);
    return elements;
}

} // namespace

VekGetSelfInfoIniDataII *VekGetSelfInfoIniDataII::instance()
{
    static VekGetSelfInfoIniDataII *object = nullptr;
    if (!object) {
        object = new VekGetSelfInfoIniDataII;
        // Freed with the other globals when the program ends.
        static struct Holder {
            // Setting the pointer to null keeps a later instance() call from returning the deleted
            // object.
            ~Holder() { delete object; object = nullptr; }
        } holder;
    }
    return object;
}

VekGetSelfInfoIniDataII::VekGetSelfInfoIniDataII(QObject *parent)
    : QObject(parent)
{
    readRegions();
    // The third argument is the attribute that holds the display name; it merely happens to be
    // spelled like the entry's tag.
    readAttributeList(QStringLiteral("CompanyPros.xml"), QStringLiteral("CompanyPros"),
                      QStringLiteral("CompanyPro"), m_companyProperties);
    readElementList(QStringLiteral("JobNature.xml"), QStringLiteral("natures"), QStringLiteral("nature"),
                    m_jobNatures);
    readAttributeList(QStringLiteral("WorkTitle.xml"), QStringLiteral("WorkTitles"),
                      QStringLiteral("WorkTitle"), m_workTitles);
    readElementList(QStringLiteral("Profession.xml"), QStringLiteral("professions"),
                    QStringLiteral("profession"), m_professions);
    readElementList(QStringLiteral("Vocational.xml"), QStringLiteral("Vocationals"),
                    QStringLiteral("Vocational"), m_vocationals);
    readStringList(QStringLiteral("TrainProductType.xml"), m_trainProductTypes);
    readStringList(QStringLiteral("TrainLessonType.xml"), m_trainLessonTypes);
}

// An empty map triggers another read, so a file that becomes readable later is picked up here. The
// same read fills m_regionCodes; regionCodes() itself never starts one.
const QMap<QString, QList<VekRegionItem>> &VekGetSelfInfoIniDataII::regionDict()
{
    if (m_regions.isEmpty())
        readRegions();
    return m_regions;
}

const QStringList &VekGetSelfInfoIniDataII::trainProductTypes()
{
    // Reading only while empty keeps the appending reader from doubling the entries.
    if (m_trainProductTypes.isEmpty())
        readStringList(QStringLiteral("TrainProductType.xml"), m_trainProductTypes);
    return m_trainProductTypes;
}

const QStringList &VekGetSelfInfoIniDataII::trainLessonTypes()
{
    if (m_trainLessonTypes.isEmpty())
        readStringList(QStringLiteral("TrainLessonType.xml"), m_trainLessonTypes);
    return m_trainLessonTypes;
}

QString VekGetSelfInfoIniDataII::provinceCode(const QString &regionName)
{
    // regionName is the tag name of a first-level element. value() yields an empty list for an
    // unknown name and does not insert it into the map.
    const QList<VekRegionItem> entries = regionDict().value(regionName);
    if (entries.isEmpty())
        return QString();
    // A first city with code "4401" gives "44"; a code shorter than two characters comes back
    // whole.
    return entries.first().code.left(2);
}

QString VekGetSelfInfoIniDataII::filePath(const QString &fileName)
{
    return PlatformPaths::applicationDir() + kFolder + fileName;
}

// Only a parse error is logged; a file that cannot be opened or has another root name fails
// silently. The root name is compared case-sensitively and with its prefix, as in "soap:Envelope".
QDomElement VekGetSelfInfoIniDataII::readRoot(const QString &fileName, const QString &rootName)
{
    QFile file(filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return QDomElement();
    QDomDocument document;
    QString error;
    int line = 0;
    if (!document.setContent(&file, &error, &line)) {
        qWarning("VekGetSelfInfoIniDataII: %s line %d: %s", qPrintable(fileName), line, qPrintable(error));
        return QDomElement();
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != rootName)
        return QDomElement();
    // The element holds its own reference to the parsed data, so its subtree stays usable after
    // document goes out of scope.
    return root;
}

// Takes each direct child of the root whatever its tag. An entry with id="3" and WorkTitle="X"
// becomes code "3", name "X"; a missing attribute leaves that field empty but the entry is still
// added.
void VekGetSelfInfoIniDataII::readAttributeList(const QString &fileName, const QString &rootName,
                                                const QString &nameAttribute, QList<VekDictItem> &into)
{
    const QDomElement root = readRoot(fileName, rootName);
    for (const QDomElement &entry : childElements(root))
        into.append({entry.attribute(QStringLiteral("id")), entry.attribute(nameAttribute)});
}

void VekGetSelfInfoIniDataII::readElementList(const QString &fileName, const QString &rootName,
                                              const QString &entryName, QList<VekDictItem> &into)
{
    const QDomElement root = readRoot(fileName, rootName);
    if (root.isNull())
        return;
    // Finds entryName at any depth below the root, unlike childElements, which looks one level
    // down.
    const QDomNodeList entries = root.elementsByTagName(entryName);
    for (int i = 0; i < entries.count(); ++i) {
        const QDomElement entry = entries.at(i).toElement();
        // The order follows VekDictItem: code, then name. A missing child element gives an empty
        // text, not a skipped entry.
        into.append({entry.firstChildElement(QStringLiteral("id")).text(),
                     entry.firstChildElement(QStringLiteral("name")).text()});
    }
}

void VekGetSelfInfoIniDataII::readStringList(const QString &fileName, QStringList &into)
{
    const QDomElement root = readRoot(fileName, QStringLiteral("soap:Envelope"));
    if (root.isNull())
        return;
    // Searching at any depth avoids naming the envelope's inner layers.
    const QDomNodeList strings = root.elementsByTagName(QStringLiteral("string"));
    for (int i = 0; i < strings.count(); ++i) {
        // An empty <string/> has no first child; the null node is not text, so it is skipped.
        const QDomNode first = strings.at(i).firstChild();
        if (!first.isText())
            continue;
        const QString text = first.toText().data();
        // Trimming serves only the blank test: "  " is dropped, while " A " is stored with its
        // spaces.
        if (!text.trimmed().isEmpty())
            into.append(text);
    }
}

// First-level elements are regions and their children are cities, both named by tag. A region A
// with FilialeID 1 holding a city B with FilialeID 2 gives the codes 1 to A and 2 to B, and the
// region entry A with the one city B.
void VekGetSelfInfoIniDataII::readRegions()
{
    const QDomElement root = readRoot(QStringLiteral("RegionDict.xml"), QStringLiteral("RegionDict"));
    const QString branch = QStringLiteral("FilialeID");
    for (const QDomElement &province : childElements(root)) {
        m_regionCodes.insert(province.attribute(branch), province.tagName());
        QList<VekRegionItem> entries;
        for (const QDomElement &city : childElements(province)) {
            entries.append({city.tagName(), city.attribute(QStringLiteral("Code")), city.attribute(branch)});
            // Inserted after the region's own code, so a city with the same FilialeID replaces the
            // region's name under that key.
            m_regionCodes.insert(city.attribute(branch), city.tagName());
        }
        // A region without cities is stored with an empty list; that already makes the map
        // non-empty and stops further reads.
        m_regions.insert(province.tagName(), entries);
    }
}
