#pragma once

struct ST_EmployeeInfoTansfer;
struct VekLoginRecord;

// The local user's identity, for every floor of the library: the current
// login record through the login library, and the host's IPv4 addresses.
// Safe from any thread.
namespace ZelkLocalIdentity {

// The identity from the current login record; false, with the record
// untouched, without a login library or record.
bool current(ST_EmployeeInfoTansfer &employee);
bool loginRecord(VekLoginRecord *record);
// While caching is on (a module with a working network watch exists) the
// identity is worked out once and again only after forget (a network
// change); turning it on or off forgets too.
void setCaching(bool on);
void forget();

} // namespace ZelkLocalIdentity
