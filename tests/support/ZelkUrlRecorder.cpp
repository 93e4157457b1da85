/*
 * Swaps the capture variable for one URL handler per scheme on construction, collects what they
 * receive, and undoes both on destruction.
 */
#include "ZelkUrlRecorder.h"

#include <QDesktopServices>

namespace {
const char CaptureVariable[] = "ZELK_SHELL_CAPTURE";
}

ZelkUrlRecorder::ZelkUrlRecorder(const QStringList &schemes) : m_schemes(schemes)
{
    // Kept apart from the value, so a set but empty variable is put back and an unset one stays
    // unset.
    m_hadCapture = qEnvironmentVariableIsSet(CaptureVariable);
    m_capture = qgetenv(CaptureVariable);
    qunsetenv(CaptureVariable);
    for (const QString &scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

ZelkUrlRecorder::~ZelkUrlRecorder()
{
    for (const QString &scheme : qAsConst(m_schemes))
        QDesktopServices::unsetUrlHandler(scheme);
    if (m_hadCapture)
        qputenv(CaptureVariable, m_capture);
}

void ZelkUrlRecorder::open(const QUrl &url)
{
    m_opened << url;
}
