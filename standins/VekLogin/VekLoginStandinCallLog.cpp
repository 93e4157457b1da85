#include "VekLoginStandinCallLog.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace VekLoginStandinCallLog {

void record(const char *call)
{
    const QByteArray path = qgetenv("ZELK_LOGIN_CALL_LOG");
    if (path.isEmpty())
        return;
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray line = QByteArray(call) + '\n';
    // One write per line: lines of several threads never interleave.
    if (::write(fd, line.constData(), size_t(line.size())) < 0) {
        // the line is lost; the log is only a witness
    }
    ::close(fd);
}

int loginDelayMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ZELK_LOGIN_DELAY_MS", &ok);
    return ok && ms > 0 ? ms : 0;
}

} // namespace VekLoginStandinCallLog
