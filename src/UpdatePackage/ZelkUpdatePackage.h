#pragma once

// The update package: the installer program with a tar payload, a manifest
// and a signed trailer appended to it. Plain C++ (no Qt), shared by the
// updater, the installer and the tool that makes packages.
//
// Layout: [installer program][payload: tar][manifest: text][trailer]
// The trailer is TrailerSize bytes: a header of HeaderSize bytes, its
// Ed25519 signature, and an end marker. The header holds a magic, the
// package version and the SHA-256 of every byte before the trailer, so the
// signature covers the whole file. All numbers are little-endian.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class ZelkUpdatePackage
{
public:
    static constexpr size_t PublicKeySize = 32;
    static constexpr size_t PrivateKeySize = 32;
    static constexpr size_t SignatureSize = 64;
    static constexpr size_t HeaderSize = 128;
    static constexpr size_t TrailerSize = HeaderSize + SignatureSize + 8;
    static constexpr size_t MaxVersionLength = 31;
    // A manifest larger than this is refused before it is read.
    static constexpr uint64_t MaxManifestSize = 4 * 1024 * 1024;

    using PublicKey = std::array<uint8_t, PublicKeySize>;
    using PrivateKey = std::array<uint8_t, PrivateKeySize>;

    struct Trailer
    {
        std::string version;
        uint64_t payloadOffset = 0;
        uint64_t payloadSize = 0;
        uint64_t manifestOffset = 0;
        uint64_t manifestSize = 0;
        uint64_t bodySize = 0; // bytes before the trailer
        std::array<uint8_t, 32> bodySha256{};
    };

    struct ManifestFile
    {
        std::string path; // relative to the installation folder, "/" separated
        uint64_t size = 0;
        std::string sha256; // 64 lower-case hex digits
    };

    // What the installer is to do. The fault mode lets tests make the
    // installer misbehave: "" (none), "exit1", "stop80", "crash", "hang",
    // "slow".
    struct Manifest
    {
        std::string version;
        std::string fault;
        std::vector<ManifestFile> files;

        std::string serialize() const;
        // False (with the reason) for anything but a well-formed manifest.
        static bool parse(const std::string &text, Manifest *out, std::string *error);
    };

    enum class Check {
        Ok,
        CannotRead,
        NoTrailer,        // too short, or no markers at the end
        BadLayout,        // sizes or offsets that do not fit the file
        BadSignature,     // not signed by the given key
        BadHash,          // bytes changed after signing
        VersionMismatch,  // signed version differs from the expected one
        SizeMismatch,     // file size differs from the expected one
        Md5Mismatch,      // MD5 differs from the expected one
        PurposeMismatch,  // signed for another kind of file or another channel
    };
    static const char *checkText(Check check);

    struct Expectation
    {
        std::string version;     // empty: any signed version
        int64_t size = -1;       // -1: any size
        std::string md5;         // 32 hex digits in either case; empty: not compared
    };

    // The whole check: trailer, signature by the key, SHA-256 of every byte
    // before the trailer, and what the expectation names. Reads the file
    // once in blocks; memory does not grow with its size. The trailer read
    // is returned when the check passed.
    static Check verify(const std::string &path, const PublicKey &key, const Expectation &expected,
                        Trailer *trailer = nullptr);

    // Detached signatures, for downloaded code that carries no trailer
    // (channel packages, archives of updater files). The signature says what
    // it vouches for: its signed message is a magic, the kind of file, the
    // channel's name (none for the updater archive), the version, the file's
    // size and its SHA-256. Kept beside the file (a ".sig" file) as one line
    //   ZLKDSIG2 <channel|updater> <name, "-" for none> <version> <128 hex digits>
    // which may end in blanks or a line break. A file is accepted only as
    // what it was signed for; the first form (a bare signature over size and
    // hash) is refused.
    struct DetachedPurpose
    {
        enum class Kind { ChannelPackage, UpdaterArchive };
        Kind kind = Kind::ChannelPackage;
        std::string name;    // the channel's name; empty for the updater archive
        std::string version; // isValidVersion
    };
    static constexpr size_t MaxPurposeName = 64;
    // A purpose that can be signed: a version of 1 to 4 parts; a channel
    // name of 1 to MaxPurposeName bytes without blanks or control characters
    // and other than "-"; no name for the updater archive.
    static bool isValidPurpose(const DetachedPurpose &purpose);
    static bool signDetached(const std::string &path, const PrivateKey &key, const DetachedPurpose &purpose,
                             std::string *signatureText, std::string *error);
    // Ok only for a well-formed text whose signature by key covers these
    // bytes and whose purpose is expected: BadSignature for anything else
    // about the text or the signature, PurposeMismatch for another kind or
    // channel, VersionMismatch for another version.
    static Check verifyDetached(const std::string &path, const std::string &signatureText, const PublicKey &key,
                                const DetachedPurpose &expected);
    // The same over an open file, read from its start (the caller keeps the
    // descriptor, so the bytes checked are the bytes it goes on to use).
    static Check verifyDetachedFd(int fd, const std::string &signatureText, const PublicKey &key,
                                  const DetachedPurpose &expected);
    // Longest signature text accepted.
    static constexpr size_t MaxSignatureText = 512;

    // Reads the trailer without checking the signature or the hash (the
    // installer finds its own payload this way, after the updater checked
    // it). False when there is none or its layout does not fit the file.
    static bool readTrailer(const std::string &path, Trailer *out);
    // The manifest bytes named by the trailer.
    static bool readManifest(const std::string &path, const Trailer &trailer, Manifest *out, std::string *error);

    // Writes stub + payload + manifest + signed trailer to outPath (through
    // a temporary file renamed at the end). The manifest's version is the
    // package version.
    static bool write(const std::string &stubPath, const std::string &payloadPath, const Manifest &manifest,
                      const PrivateKey &key, const std::string &outPath, std::string *error);

    static void generateKeyPair(PrivateKey *privateKey, PublicKey *publicKey);
    static PublicKey publicKeyOf(const PrivateKey &privateKey);

    // Version texts the header can hold: 1 to 4 dotted decimal parts.
    static bool isValidVersion(const std::string &version);

    static std::string toHex(const uint8_t *data, size_t size);
    // False unless text is exactly 2 * size hex digits.
    static bool fromHex(const std::string &text, uint8_t *out, size_t size);
    // SHA-256 of a file as 64 lower-case hex digits; empty when unreadable.
    static std::string fileSha256(const std::string &path);
};
