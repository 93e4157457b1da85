#pragma once

#include "App/Settings/Options/VekDictItem.h"
#include "App/Settings/Options/VekRegionItem.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

class QDomElement;

// The fixed choice lists of the user's profile and training settings, read
// from the XML files of "SelfImationConfig" beside the program. A file that
// is missing, does not parse or has another root element adds nothing; the
// region map and the two training lists are read again on each call that
// finds them empty.
class VekGetSelfInfoIniDataII : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(VekGetSelfInfoIniDataII)

public:
    // The process-wide object, built on first use, destroyed at exit.
    static VekGetSelfInfoIniDataII *instance();

    // Reads every file at once; tests build their own objects.
    explicit VekGetSelfInfoIniDataII(QObject *parent = nullptr);

    const QMap<QString, QList<VekRegionItem>> &regionDict();
    const QStringList &trainProductTypes();
    const QStringList &trainLessonTypes();
    // First two characters of the code of the first city under the region;
    // empty when the region is unknown or lists no city.
    QString provinceCode(const QString &regionName);

    const QMap<QString, QString> &regionCodes() const { return m_regionCodes; }
    const QList<VekDictItem> &companyProperties() const { return m_companyProperties; }
    const QList<VekDictItem> &jobNatures() const { return m_jobNatures; }
    const QList<VekDictItem> &workTitles() const { return m_workTitles; }
    const QList<VekDictItem> &professions() const { return m_professions; }
    const QList<VekDictItem> &vocationals() const { return m_vocationals; }

private:
    static QString filePath(const QString &fileName);
    // The root element of the file when it parses and is named rootName;
    // a null element otherwise.
    static QDomElement readRoot(const QString &fileName, const QString &rootName);
    static void readAttributeList(const QString &fileName, const QString &rootName,
                                  const QString &nameAttribute, QList<VekDictItem> &into);
    static void readElementList(const QString &fileName, const QString &rootName,
                                const QString &entryName, QList<VekDictItem> &into);
    static void readStringList(const QString &fileName, QStringList &into);
    void readRegions();

    QMap<QString, QList<VekRegionItem>> m_regions;
    QMap<QString, QString> m_regionCodes;
    QList<VekDictItem> m_companyProperties;
    QList<VekDictItem> m_jobNatures;
    QList<VekDictItem> m_workTitles;
    QList<VekDictItem> m_professions;
    QList<VekDictItem> m_vocationals;
    QStringList m_trainProductTypes;
    QStringList m_trainLessonTypes;
};
