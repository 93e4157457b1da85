/*
 * Builds the library's exception, with a UTF-8 copy that what() points into.
 */
#include "Base/TVNException.h"

TVNException::TVNException(const QString &message, int code)
    : m_message(message), m_code(code), m_utf8(message.toUtf8())
{
}

void raiseTVNException(const QString &message)
{
    throw TVNException(message, -1);
}
