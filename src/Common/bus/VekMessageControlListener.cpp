/*
 * Each WM_COPYDATA is answered while its sender waits: the handler emits the signal and returns
 * the flag its receiver filled in. The receiver must therefore be connected directly, as a queued
 * slot would run too late.
 */
#include "Common/bus/VekMessageControlListener.h"

#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Common/bus/VekMessageCenter.h"

VekMessageControlListener::VekMessageControlListener()
    : QWidget(nullptr)
    , m_window(new PlatformMessageReceiver(this))
{
    m_window->setProp(VekMessageCenter::CenterWindowProp, m_window->handle());
    m_window->setHandler([this](const PlatformWindowMessage &m) -> qint64 {
        if (m.message == PlatformWindowMessageIds::CopyData) {
            if (m.copyData.isEmpty())
                return 0;
            // The text ends at its first NUL; a payload without one is taken whole.
            const int nul = m.copyData.indexOf('\0');
            const QString text = QString::fromUtf8(nul >= 0 ? m.copyData.left(nul) : m.copyData);
            bool result = false;
            emit signalRecieveMsg(int(m.copyDataCode), text, result);
            return result ? 1 : 0;
        }
        if (m.message == PlatformWindowMessageIds::QueryEndSession) {
            close();
            return 1;
        }
        return 0;
    });
}

VekMessageControlListener::~VekMessageControlListener()
{
    // Withdrawn first, so that searches by the property stop finding a window about to go.
    m_window->removeProp(VekMessageCenter::CenterWindowProp);
}

quint64 VekMessageControlListener::messageWindowHandle() const
{
    return m_window->handle();
}
