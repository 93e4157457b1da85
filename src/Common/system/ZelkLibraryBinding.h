#pragma once

#include "Common/system/ZelkLibraryLookup.h"

#include <QAtomicPointer>
#include <QLibrary>

// One interface object of a library bound at run time: the library found by
// ZelkLibraryLookup, the object handed out by a parameterless export and
// given back through a parameterless release export. The pointer is set on
// the GUI thread and read from worker threads too; it never tears.
template <typename T>
class ZelkLibraryBinding
{
public:
    explicit ZelkLibraryBinding(const QString &windowsFileName) : m_lookup(windowsFileName) {}

    ZelkLibraryLookup &lookup() { return m_lookup; }

    // The export from the library's path, loading the library the first
    // time; null when the library or the export is missing.
    QFunctionPointer resolve(const char *exportName)
    {
        const QString path = m_lookup.cachedPath();
        return path.isEmpty() ? nullptr : QLibrary::resolve(path, exportName);
    }

    // When no object is kept: calls the getter export and keeps its result.
    void bind(const char *getterName)
    {
        if (m_object.loadAcquire())
            return;
        auto getter = reinterpret_cast<T *(*)()>(resolve(getterName));
        if (getter)
            m_object.storeRelease(getter());
    }

    T *object() const { return m_object.loadAcquire(); }

    // When an object is kept and the library exports releaseName: forgets
    // the object, then calls the export. Without the export it stays bound.
    void release(const char *releaseName)
    {
        if (!m_object.loadAcquire())
            return;
        auto releaseFn = reinterpret_cast<void (*)()>(resolve(releaseName));
        if (!releaseFn)
            return;
        // Readers on worker threads see null from here on, never a freed object.
        m_object.storeRelease(nullptr);
        releaseFn();
    }

private:
    Q_DISABLE_COPY(ZelkLibraryBinding)
    ZelkLibraryLookup m_lookup;
    QAtomicPointer<T> m_object;
};
