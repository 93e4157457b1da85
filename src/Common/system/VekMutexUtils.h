#pragma once

#include <QList>
#include <QObject>
#include <QString>

class PlatformNamedMutex;

// Named mutexes that tell whether a program runs (single instance,
// presence). A mutex lives in the per-user runtime folder on flock, so it
// vanishes with its last holder even when that process is killed. A held
// mutex is taken again when the runtime folder is made again, unless another
// process took the name there first; until then its anchor in the user's
// state folder keeps it held for every start that looks.
class VekMutexUtils : public QObject
{
    Q_OBJECT
public:
    // An open mutex; null when opening failed. Close with closeHandle().
    using HANDLE = PlatformNamedMutex *;

    explicit VekMutexUtils(QObject *parent = nullptr);
    ~VekMutexUtils() override;

    // Opens the mutex of that name, creating it when it does not exist. Any
    // process of the user may open it (the runtime folder is per user).
    static void createNullDaclMutex(const QString &name, HANDLE *out);
    static void closeHandle(HANDLE handle);
    static bool isMutexExist(const QString &name);

    // Holds the mutex as long as this object lives. True when held;
    // alreadyExisted() then tells whether another process held it first
    // (one step: no other start can slip in between a look and the hold).
    // A start in the time between the runtime folder's being made again and
    // the holders' next look finds the name held at its anchor alone: it
    // wakes them to look at once and holds the anchor only until it takes
    // the name again (see holderOutOfPlace).
    bool createMutex(const QString &name);
    bool alreadyExisted() const;
    // The other holders had not set up again in the runtime folder when
    // this object took the name; it holds the name in the runtime folder
    // only once createMutex is called again.
    bool holderOutOfPlace() const;
    // Ids of the other processes that hold the same name as this object,
    // in the runtime folder or at its anchor.
    QList<qint64> otherHolders() const;

private:
    Q_DISABLE_COPY(VekMutexUtils)
    void holdAgain();
    HANDLE m_handle = nullptr;
    quint64 m_watch = 0;
    QString m_name;
};
