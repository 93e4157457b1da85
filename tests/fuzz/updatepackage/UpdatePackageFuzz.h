#pragma once

#include "UpdatePackage/ZelkUpdatePackage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

// Takes arbitrary bytes as a downloaded update package, as the updater and
// the installer read it: the trailer, the manifest it names and the whole
// check against the key that signed the seeds. When bit 0 of the first byte
// is set the rest is taken as a manifest's text alone. Shared by the
// libFuzzer target and the package's unit test.
namespace UpdatePackageFuzz {

// The key that signed the seeds (make-seeds.sh reads it from here); it
// signs nothing else.
constexpr const char *SeedKeyHex = "7a656c6b2d66757a7a2d7061636b6167652d6b65792d6f6e6c792d7465737473";

inline const ZelkUpdatePackage::PublicKey &key()
{
    static const ZelkUpdatePackage::PublicKey k = [] {
        ZelkUpdatePackage::PrivateKey secret{};
        ZelkUpdatePackage::fromHex(SeedKeyHex, secret.data(), secret.size());
        return ZelkUpdatePackage::publicKeyOf(secret);
    }();
    return k;
}

// The package file of this process, removed when it ends.
struct Scratch
{
    std::string path;
    Scratch()
    {
        const char *dir = getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/zelk-fuzz-updatepackage-" + std::to_string(getpid());
    }
    ~Scratch() { ::unlink(path.c_str()); }
};

// Returns 2 for a package that passes the whole check, 1 for a manifest
// or a trailer read, 0 for nothing usable.
inline int run(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool manifestOnly = data[0] & 1;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    ZelkUpdatePackage::Manifest manifest;
    std::string error;
    if (manifestOnly)
        return ZelkUpdatePackage::Manifest::parse(rest, &manifest, &error) ? 1 : 0;

    static const Scratch scratch;
    FILE *f = std::fopen(scratch.path.c_str(), "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(rest.data(), 1, rest.size(), f) == rest.size();
    if (std::fclose(f) != 0 || !written)
        return 0;
    int result = 0;
    ZelkUpdatePackage::Trailer trailer;
    if (ZelkUpdatePackage::readTrailer(scratch.path, &trailer)) {
        result = 1;
        if (trailer.manifestOffset + trailer.manifestSize > trailer.bodySize)
            __builtin_trap(); // the trailer's layout was checked against the file
        ZelkUpdatePackage::readManifest(scratch.path, trailer, &manifest, &error);
    }
    ZelkUpdatePackage::Trailer checked;
    if (ZelkUpdatePackage::verify(scratch.path, key(), ZelkUpdatePackage::Expectation(), &checked)
        == ZelkUpdatePackage::Check::Ok)
        result = 2;
    return result;
}

} // namespace UpdatePackageFuzz
