#pragma once

#include <map>

class ZelkMessageHandler;

// Message-type number -> its handler, one entry per type. The handlers are
// static objects; the map does not own them. Built once, on first use, so
// it is complete before any reader runs and needs no static-initialiser
// order; read-only afterwards and safe from any thread.
class ZelkMessageRegistry
{
public:
    using Map = std::map<int, const ZelkMessageHandler *>;

    static const Map &handlers();
    // Null for a number without a handler.
    static const ZelkMessageHandler *handler(int type);
};
