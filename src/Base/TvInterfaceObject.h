#pragma once

#include <QUuid>

typedef long TvResult;

const TvResult TV_S_OK = 0;
const TvResult TV_E_NOINTERFACE = TvResult(0x80004002L);

// {00000000-0000-0000-C000-000000000046}
QUuid iidUnknown();

// Every interface of the archive library starts with these three operations.
class ITvUnknown
{
public:
    virtual TvResult QueryInterface(const QUuid &iid, void **object) = 0;
    virtual int AddRef() = 0;
    virtual int Release() = 0;

protected:
    ~ITvUnknown() = default;
};

// Reference-counted base of the archive objects. The count starts at 0;
// Release destroys the object when the count comes back to 0. The count is
// a plain integer: an object is used from one thread at a time. Its own
// IUnknown answer is usable as an ITvUnknown.
class TvInterfaceObject : public ITvUnknown
{
public:
    TvInterfaceObject() = default;

    TvResult QueryInterface(const QUuid &iid, void **object) override { return queryInterfaceImpl(iid, object); }
    int AddRef() override { return addRefImpl(); }
    int Release() override { return releaseImpl(); }

    virtual ~TvInterfaceObject() = default;

    int refCount() const { return m_refCount; }

protected:
    virtual TvResult queryInterfaceImpl(const QUuid &iid, void **object);
    virtual int addRefImpl();
    virtual int releaseImpl();

private:
    TvInterfaceObject(const TvInterfaceObject &) = delete;
    TvInterfaceObject &operator=(const TvInterfaceObject &) = delete;
    int m_refCount = 0;
};
