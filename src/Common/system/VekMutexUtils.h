#pragma once

#include <QList>
#include <QObject>
#include <QString>

class PlatformNamedMutex;

// Named mutexes that tell whether a program runs (single instance,
// presence). A mutex lives in the session's runtime folder on flock, so it
// vanishes with its last holder even when that process is killed, and is
// taken again at once when the runtime folder is made again, unless another
// process took the name there first.
class VekMutexUtils : public QObject
{
    Q_OBJECT
public:
    // An open mutex; null when opening failed. Close with closeHandle().
    using HANDLE = PlatformNamedMutex *;

    explicit VekMutexUtils(QObject *parent = nullptr);
    ~VekMutexUtils() override;

    // Opens the mutex of that name, creating it when it does not exist. Any
    // process of the session may open it.
    static void createNullDaclMutex(const QString &name, HANDLE *out);
    static void closeHandle(HANDLE handle);
    static bool isMutexExist(const QString &name);

    // Holds the mutex as long as this object lives. True when held;
    // alreadyExisted() then tells whether another process held it first
    // (one step: no other start can slip in between a look and the hold).
    bool createMutex(const QString &name);
    bool alreadyExisted() const;
    // Whether another process holds the same name as this object now.
    bool othersHold() const;
    // Ids of the other processes that hold the same name as this object, as
    // they wrote them beside the lock; a holder that could not write its id
    // is missing (othersHold() still sees it).
    QList<qint64> otherHolders() const;
    // Ids of the processes that hold that name, this one included.
    static QList<qint64> holdersOf(const QString &name);

private:
    Q_DISABLE_COPY(VekMutexUtils)
    HANDLE m_handle = nullptr;
    QString m_name;
};
