/*
 * Maps message-type numbers to handler objects through one table that is filled on the first
 * lookup and shared by all callers. handler goes through handlers, which runs build once; build
 * calls add for each supported type.
 */
#include "FileTrans/ProtoClass/ZelkMessageRegistry.h"

#include "FileTrans/ProtoClass/ZelkConcreteMsgHandler.h"

namespace {

template <Zelk::MSGType N>
void add(ZelkMessageRegistry::Map &map)
{
    // One static object exists per N, so the address put into the map stays valid after this
    // function returns.
    static const ZelkConcreteMsgHandler<N> handler;
    // emplace keeps the existing entry if a number is added twice.
    map.emplace(int(N), &handler);
}

// The order of the calls has no effect, since std::map sorts by number. A type left out here gets
// a null handler.
ZelkMessageRegistry::Map build()
{
    using namespace Zelk;
    ZelkMessageRegistry::Map map;
    add<TYPE_VERIFYCLIENT_REQUEST>(map);
    add<TYPE_VERIFYCLIENT_RESPONSE>(map);
    add<TYPE_LOGIN_REQUEST>(map);
    add<TYPE_LOGIN_RESPONSE>(map);
    add<TYPE_LOGOUT_REQUEST>(map);
    add<TYPE_VERIFYCLIENT_RESPONSE_2>(map);
    add<TYPE_LOGOUT_RESPONSE>(map);
    add<TYPE_STATUS_REQUEST>(map);
    add<TYPE_STATUS_RESPONSE>(map);
    add<TYPE_KEEPALIVE_REQUEST>(map);
    add<TYPE_IP_RESPONSE>(map);
    add<TYPE_IP_REQUEST>(map);
    add<TYPE_KICKOUT>(map);
    add<TYPE_EXCHANGE_REQUEST>(map);
    add<TYPE_EXCHANGE_RESPONSE>(map);
    add<TYPE_EXCHANGEERROR_RESPONSE>(map);
    add<TYPE_OFFLINEREMINDER_REQUEST>(map);
    add<TYPE_VERIFY_REQUEST>(map);
    add<TYPE_VERIFY_RESPONSE>(map);
    add<TYPE_SENDFILE_REQUEST>(map);
    add<TYPE_SENDFILE_RESPONSE>(map);
    add<TYPE_STARTTRANSFERFILE_REQUEST>(map);
    add<TYPE_STARTTRANSFERFILE_RESPONSE>(map);
    add<TYPE_TRANSFERFILEDATA_REQUEST>(map);
    add<TYPE_TRANSFERFILEDATA_RESPONSE>(map);
    add<TYPE_TRANSFERFILESUCCESS_REQUEST>(map);
    add<TYPE_TRANSFERFILESUCCESS_RESPONSE>(map);
    add<TYPE_TRANSFERFILEBROKEN_REQUEST>(map);
    add<TYPE_TRANSFERFILEBROKEN_RESPONSE>(map);
    add<TYPE_MSGPUSH_REQUEST>(map);
    add<TYPE_MSGPUSH_RESPONSE>(map);
    return map;
}

} // namespace

const ZelkMessageRegistry::Map &ZelkMessageRegistry::handlers()
{
    // Initialisation of a local static is thread-safe, so concurrent first calls wait for one
    // finished map.
    static const Map map = build();
    return map;
}

const ZelkMessageHandler *ZelkMessageRegistry::handler(int type)
{
    const Map &map = handlers();
    const auto it = map.find(type);
    return it == map.end() ? nullptr : it->second;
}
