/*
 * Implements reference counting and the IUnknown query for the archive objects.
 */
#include "Base/TvInterfaceObject.h"

QUuid iidUnknown()
{
    return QUuid(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
}

TvResult TvInterfaceObject::queryInterfaceImpl(const QUuid &iid, void **object)
{
    if (!object)
        return TV_E_NOINTERFACE;
    if (iid == iidUnknown()) {
        // This reference belongs to the caller, who has to release it.
        addRefImpl();
        *object = static_cast<ITvUnknown *>(this);
        return TV_S_OK;
    }
    *object = nullptr;
    return TV_E_NOINTERFACE;
}

int TvInterfaceObject::addRefImpl()
{
    return ++m_refCount;
}

int TvInterfaceObject::releaseImpl()
{
    // Copied to a local because the member is gone after the delete.
    const int count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}
