#pragma once

#include "App/VekChannels.h"

#include <QObject>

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

private:
    explicit VekChannelManager(QObject *parent = nullptr);
    Q_DISABLE_COPY(VekChannelManager)

    VekChannels m_channels;
};
