#pragma once

#include "App/VekChannelRecord.h"

#include <QList>
#include <QObject>

#include <memory>
#include <vector>

// The channel list in file order. Read and written on the GUI thread only;
// callers check indexes themselves.
class VekChannels : public QObject
{
    Q_OBJECT

public:
    explicit VekChannels(QObject *parent = nullptr);
    ~VekChannels() override;

    void addChannel(const VekChannelRecord &record);
    void clear();
    int count() const;
    const VekChannelRecord &at(int index) const;
    // First record whose name equals name ignoring letter case; -1 when none.
    int indexOfName(const QString &name) const;

private:
    Q_DISABLE_COPY(VekChannels)
    std::vector<std::unique_ptr<VekChannelRecord>> m_records;
};
