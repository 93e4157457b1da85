#pragma once

#include <QList>
#include <QObject>
#include <QString>

struct VekSkinInfo;

// The background picture of the skin name, or the role picture of the
// signed-in user when the skin has none. Never empty; the file may be missing.
QString getSkinFile(const QString &name);

// Process-wide registry of the skins installed beside the program and of
// the current one, which it keeps in the Skin key of the registry store.
// GUI thread only.
class VekSkins : public QObject
{
    Q_OBJECT

public:
    static VekSkins *instance();
    ~VekSkins() override;

    // Never null; always one of skinList().
    VekSkinInfo *currentSkin() const { return m_pCurrentSkin; }
    QList<VekSkinInfo *> skinList() const { return m_skinList; }

    // Makes info (a record of skinList()) current, stores it and announces
    // the change; the current skin again changes nothing.
    void setCurrentSkin(VekSkinInfo *info);

    // Applies a pending "forceskin": stores its picture as the current one
    // and removes the value. The picture's path, or empty when none is pending.
    QString applyForcedSkin();

    // Name of the built-in default skin.
    static QString defaultSkinName();
    // Value of the Skin key naming a skin to switch to at the next start.
    static QString forceSkinValue();

signals:
    void signalFinishGetPageInfo();
    void signalCurSkinChanged();
    // Connected by the main window's title band; nothing here emits them.
    void sigHasNewTB(bool bHasNew);
    void sigFindForceDownSkin(VekSkinInfo *info);

private:
    VekSkins();
    Q_DISABLE_COPY(VekSkins)

    void scanLocalSkins();
    // The picture of a skin folder fetched into the per-user cache; empty
    // when the cache holds none.
    static QString cachedSkinFile(const QString &name);
    bool storeSkinFile(const QString &file);

    VekSkinInfo *m_pCurrentSkin = nullptr;
    QList<VekSkinInfo *> m_skinList;
};
