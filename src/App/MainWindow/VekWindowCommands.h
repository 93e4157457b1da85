#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class VekCommandedWindow;
struct PlatformWindowMessage;

// What other processes ask of the main window: window messages, the
// copy-data texts (text commands) they queue, and the pipe's messages.
// Owned by the window, which it reaches only through VekCommandedWindow;
// runs on its thread. A message whose handling opens
// a window or waits is answered first and acted on later, from the event
// loop, as the sender of a window message expects.
class VekWindowCommands : public QObject
{
    Q_OBJECT

public:
    explicit VekWindowCommands(VekCommandedWindow *window);

    // One window message, as the system would deliver it; false when the
    // default handling decides (then *result stays 0).
    bool nativeMessage(const PlatformWindowMessage &message, qint64 *result);
    // Runs the text queued at that position with the code and removes it;
    // false when no text waits there.
    bool handleQueuedCopyData(int position, int code);
    // A text command from another process; always true.
    bool handleTextCommand(const QString &text, int code);
    // A message from the pipe.
    void pipeMessage(int nMsg, const QString &strMsgData);
    // Texts waiting for their 3045.
    int queuedCopyDataCount() const { return m_copyData.size(); }

private:
    Q_DISABLE_COPY(VekWindowCommands)
    void queueCopyData(const PlatformWindowMessage &message);
    void runWebAction(const QString &text);
    void bringToUser();

    VekCommandedWindow *m_window;
    QWidget *m_widget; // the same window as a widget
    QHash<int, QString> m_copyData; // position -> text waiting for its 3045
    int m_nextCopyDataPosition = 0;
};
