#pragma once

#include <QtGlobal>

// Marks what the shared-functions library exports. The library is built
// with hidden visibility, so only marked classes cross its boundary.
#if defined(ZELKCOMMONFUNC_LIBRARY)
#define ZELKCOMMONFUNC_EXPORT Q_DECL_EXPORT
#else
#define ZELKCOMMONFUNC_EXPORT Q_DECL_IMPORT
#endif
