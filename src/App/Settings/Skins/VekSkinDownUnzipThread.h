#pragma once

#include "Common/system/VekThread.h"

#include <QString>

struct VekSkinInfo;

// Fetches a skin's package into the per-user skin cache, checks it and
// unpacks it into <cache>/<name>/. Emits exactly one of sigFinish() or
// sigSkinError(code) per run; nothing with a null record. The record is
// read when the run starts; the caller changes it only while no run is on.
class VekSkinDownUnzipThread : public VekThread
{
    Q_OBJECT

public:
    enum Error {
        DownloadFailed = 0,
        Md5Differs = 1,
        UnpackFailed = 2, // unpacking failed, or no background picture came out
    };
    Q_ENUM(Error)

    explicit VekSkinDownUnzipThread(VekSkinInfo *info, QObject *parent = nullptr);
    ~VekSkinDownUnzipThread() override;

    // The unpacked background of the skin in its cache folder: <name>.png,
    // else <name>.jpg; empty when neither is there.
    static QString cachedPicture(const QString &name);

signals:
    void sigFinish();
    void sigSkinError(int code);

protected:
    void doRun() override;

private:
    Q_DISABLE_COPY(VekSkinDownUnzipThread)

    VekSkinInfo *m_pInfo = nullptr;
    QString m_strZipPath;
};
