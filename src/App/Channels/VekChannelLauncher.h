#pragma once

#include "App/Channels/VekChannelRecord.h"

#include <QUrl>

// What a click on a channel of type 1, 2 or 3 does, for the task bar and
// the title band alike. Page channels (0 and 4) are the caller's own.
namespace VekChannelLauncher {

// The software manager's window; a click on its channel raises it there.
constexpr quint32 SoftManagerShowMessage = 9025;

// Type 1 and 2: the channel's program is started detached (never awaited,
// never through a shell), and only when it lies inside the installation's
// Channels folder. Type 2 named "软件管家" posts SoftManagerShowMessage to a
// running software manager instead, and writes its usage record. Type 3:
// the address is opened with the desktop's handler when webAddressOf takes
// it. Other types: nothing. True when something was started, posted or
// opened.
bool launch(const VekChannelRecord &channel);

// The address of a web channel (type 3 or 4) as it may be opened or loaded:
// the list arrives unsigned, so only http or https with a host; anything
// else gives an empty QUrl and a log line.
QUrl webAddressOf(const VekChannelRecord &channel);

// The program of a channel as a native path, or empty when it lies outside
// the Channels folder or is no file.
QString programOf(const VekChannelRecord &channel);

} // namespace VekChannelLauncher
