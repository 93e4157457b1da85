#pragma once

class VekLoginIntf;
class VekLoginOptionIntf;
class VekSSOIntf;

// The four plain exports of the login library, resolved by name.
extern "C" {
using VekGetLoginIntfFunc = VekLoginIntf *(*)();
using VekGetLoginOptionIntfFunc = VekLoginOptionIntf *(*)();
using VekGetSSOIntfFunc = VekSSOIntf *(*)();
using VekLoginReleaseFunc = void (*)();
}

namespace VekLoginExports {
inline constexpr char GetLoginIntf[] = "getLoginIntf";
inline constexpr char GetLoginOptionIntf[] = "getLoginOptionIntf";
inline constexpr char GetSSOIntf[] = "getSSOIntf";
inline constexpr char Release[] = "release";
} // namespace VekLoginExports
