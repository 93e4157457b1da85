#pragma once

#include "Interfaces/LempClientIntf.h"

#include <QString>
#include <QStringList>

class QLibrary;

// A subscription to the desktop platform's message client: message events
// (id 3) are forwarded to the main window ("ZELK_MAIN_FRAME") as the text
// command 2004. The client is the library beside the program, else the one
// the platform's installation names (HKLM ...\Lemp\2.0 "Path"); a missing
// or refusing client leaves the sink inert after a usage record.
class CSink : public LempClientEvents
{
    Q_DISABLE_COPY(CSink)

public:
    enum Failure { LibraryMissing = -1, NoClientObject = -2, AdviseRefused = -3 };
    enum { ForwardCode = 2004 };

    CSink();
    virtual ~CSink();

    // Closes the client's connection; teardown goes on when it fails.
    void close();
    bool isAdvised() const { return m_advised; }

    // The event handler (arguments as the client gives them).
    void invoke(int dispatchId, const QStringList &arguments);

    // The folder of the program's own copy of the client library.
    static QString registeredClientPath();

private:
    void onLempEvent(int dispatchId, int argumentCount, const wchar_t *const *arguments) override;
    // Loads the library and creates the client; on failure the reason.
    bool createClient(const QString &path, Failure *failure);
    bool loadFallbackClient();
    void releaseClient();

    QLibrary *m_library = nullptr;
    LempClientIntf *m_client = nullptr;
    ReleaseLempClient m_release = nullptr;
    bool m_advised = false;
};
