#pragma once

#include "App/Channels/VekChannels.h"

#include <QObject>

class QThread;

// The process-wide registry of the channels listed in "channel.ini" beside
// the program.
class VekChannelManager : public QObject
{
    Q_OBJECT

public:
    // Created on first call, lives until the process ends.
    static VekChannelManager *instance();

    // (Re)reads "channel.ini" from the application folder; a missing or
    // empty file gives an empty list.
    void loadChannels();
    // The same from another application folder.
    void loadChannels(const QString &applicationDir);

    VekChannels *channels() { return &m_channels; }

    // Runs the channel update chain (check, download, install) once on the
    // worker thread, starting the thread when it does not run.
    void startChannelUpdates();
    // Cancels the chain, stops its downloads and ends the worker thread,
    // waiting at most waitMs; never terminates it. True when it ended.
    bool stopChannelUpdates(int waitMs = StopWaitMs);
    QThread *workerThread() const { return m_thread; }

    static constexpr int StopWaitMs = 5000;

private:
    explicit VekChannelManager(QObject *parent = nullptr);
    ~VekChannelManager() override;
    Q_DISABLE_COPY(VekChannelManager)

    QThread *m_thread = nullptr;
    VekChannels m_channels;
};
