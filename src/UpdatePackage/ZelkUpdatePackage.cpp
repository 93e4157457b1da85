/*
 * Builds and checks signed update packages, and makes and checks detached one-line signatures over
 * whole files. A package is stub, payload and manifest back to back, followed by a fixed-size
 * trailer of header, Ed25519 signature and end mark; write produces it and verify reads it
 * starting from the end. The header carries the SHA-256 of everything before the trailer, so
 * signing the header alone binds the whole body. A detached signature instead covers a message
 * rebuilt from the file's bytes and its stated purpose. No state is kept between calls.
 */
#include "UpdatePackage/ZelkUpdatePackage.h"

// Must be defined before md5.h is included, where Crypto++ otherwise warns that MD5 is a weak
// algorithm.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Eight raw bytes with no terminating null, as with EndMagic, so both are compared and copied with
// an explicit length of 8.
const char HeaderMagic[8] = {'Z', 'L', 'K', 'S', 'E', 'T', 'U', 'P'};
const char EndMagic[8] = {'Z', 'L', 'K', 'S', 'E', 'N', 'D', '1'};
const uint32_t FormatVersion = 1;
const size_t BlockSize = 1 << 20;
const char ManifestMagic[] = "ZelkSetupManifest 1";
// Serves twice: as the first field of the signature line, and, without its null, as the first
// eight bytes of the signed message.
const char DetachedMagic[] = "ZLKDSIG2";
const char ChannelKindWord[] = "channel";
const char UpdaterKindWord[] = "updater";

// Stores the lowest byte first whatever the machine's byte order, so the trailer reads the same
// everywhere: 513 (0x0201) becomes 01 02 00 00.
void putU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void putU64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Starts at the highest byte and shifts down to the lowest, undoing putU32: 01 02 00 00 gives 513
// again.
uint32_t getU32(const uint8_t *p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint64_t getU64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Closes the descriptor on every path out.
struct Fd
{
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor twice, the second time perhaps after its number had
    // been reused.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// Reads exactly size bytes or fails; reaching the end of the file early counts as failure. pread
// takes its own offset, so the descriptor's position is neither used nor moved.
bool readFully(int fd, uint8_t *buf, size_t size, uint64_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buf + done, size - done, off_t(offset + done));
        // A signal that interrupts the call is no error, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A single write may take only part of the data, so it continues from the first unwritten byte
// until all is out. Unlike readFully it works at the descriptor's current position, which lets
// write append piece after piece.
bool writeFully(int fd, const uint8_t *buf, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buf + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool fileSize(int fd, uint64_t *size)
{
    struct stat st;
    // Only a regular file has a size that the offset arithmetic can rely on; a pipe, device or
    // folder is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = uint64_t(st.st_size);
    return true;
}

// Parses the header and checks that its ranges lie inside a file of the
// given size.
bool parseHeader(const uint8_t *trailer, uint64_t size, ZelkUpdatePackage::Trailer *out)
{
    if (std::memcmp(trailer, HeaderMagic, 8) != 0
        || std::memcmp(trailer + ZelkUpdatePackage::HeaderSize + ZelkUpdatePackage::SignatureSize, EndMagic, 8) != 0)
        return false;
    // Another format number may mean other field positions, so nothing further is read from such a
    // header.
    if (getU32(trailer + 8) != FormatVersion)
        return false;
    const char *v = reinterpret_cast<const char *>(trailer + 16);
    // The version field is 32 bytes padded with nulls. A length of 32 means no null was found, and
    // such a field is refused.
    const size_t vlen = ::strnlen(v, 32);
    if (vlen == 32)
        return false;
    ZelkUpdatePackage::Trailer t;
    t.version.assign(v, vlen);
    t.payloadOffset = getU64(trailer + 48);
    t.payloadSize = getU64(trailer + 56);
    t.manifestOffset = getU64(trailer + 64);
    t.manifestSize = getU64(trailer + 72);
    t.bodySize = getU64(trailer + 80);
    std::memcpy(t.bodySha256.data(), trailer + 88, 32);
    if (!ZelkUpdatePackage::isValidVersion(t.version))
        return false;
    // The size comparison comes first so that the subtraction cannot wrap. Demanding equality also
    // means that no byte can lie between body and trailer or after the trailer without being
    // noticed.
    if (size < ZelkUpdatePackage::TrailerSize || t.bodySize != size - ZelkUpdatePackage::TrailerSize)
        return false;
    // Each range checked without overflow: offset <= body and size <= body - offset.
    if (t.payloadOffset > t.bodySize || t.payloadSize > t.bodySize - t.payloadOffset)
        return false;
    // With a body of 100 and an offset of 90, a size of 20 fails because only 10 bytes remain.
    // Adding offset and size instead could wrap around for huge values and pass.
    if (t.manifestOffset > t.bodySize || t.manifestSize > t.bodySize - t.manifestOffset
        || t.manifestSize > ZelkUpdatePackage::MaxManifestSize)
        return false;
    *out = t;
    return true;
}

// Changes ASCII letters only and ignores the locale, which is enough for hex digits.
std::string lower(std::string s)
{
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

// The signed message of a detached signature: magic, kind (one byte),
// name and version (each a length byte and its bytes), then the size and
// the SHA-256 of the whole file read from offset 0 through fd.
bool detachedMessage(int fd, const ZelkUpdatePackage::DetachedPurpose &purpose, std::string *message)
{
    uint64_t size = 0;
    if (!fileSize(fd, &size))
        return false;
    CryptoPP::SHA256 sha;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[BlockSize]);
    uint64_t done = 0;
    // The size was taken once above and bounds the loop; if the file shrinks meanwhile, readFully
    // hits the end and the message is not built.
    while (done < size) {
        const size_t want = size_t(std::min<uint64_t>(BlockSize, size - done));
        if (!readFully(fd, buf.get(), want, done))
            return false;
        sha.Update(buf.get(), want);
        done += want;
    }
    message->assign(DetachedMagic, 8);
    message->push_back(purpose.kind == ZelkUpdatePackage::DetachedPurpose::Kind::ChannelPackage ? char(1) : char(2));
    // The length bytes keep the border between name and version unambiguous: name "a1" with
    // version "2" differs from name "a" with version "12", though the joined text is the same.
    // Both callers run isValidPurpose beforehand, which limits the two lengths.
    message->push_back(char(uint8_t(purpose.name.size())));
    message->append(purpose.name);
    message->push_back(char(uint8_t(purpose.version.size())));
    message->append(purpose.version);
    uint8_t tail[8 + 32];
    putU64(tail, size);
    sha.Final(tail + 8);
    message->append(reinterpret_cast<const char *>(tail), sizeof tail);
    return true;
}

// The signature line: its purpose and its signature bytes; false for any
// other form.
bool parseSignatureLine(std::string text, ZelkUpdatePackage::DetachedPurpose *purpose, uint8_t *signature)
{
    // Line ends and blanks after the signature are dropped, so a file saved with a final newline
    // still parses.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    std::vector<std::string> fields;
    size_t from = 0;
    // Splits at every single blank, so two blanks in a row yield an empty field. That either
    // breaks the count of five or leaves a field that the checks below refuse.
    for (;;) {
        const size_t blank = text.find(' ', from);
        fields.push_back(text.substr(from, blank == std::string::npos ? std::string::npos : blank - from));
        if (blank == std::string::npos)
            break;
        from = blank + 1;
    }
    if (fields.size() != 5 || fields[0] != DetachedMagic || fields[2].empty())
        return false;
    if (fields[1] == ChannelKindWord)
        purpose->kind = ZelkUpdatePackage::DetachedPurpose::Kind::ChannelPackage;
    else if (fields[1] == UpdaterKindWord)
        purpose->kind = ZelkUpdatePackage::DetachedPurpose::Kind::UpdaterArchive;
    else
        return false;
    // A lone "-" stands for the empty name, since an empty field is not allowed. isValidPurpose
    // then accepts the empty name for an updater archive only.
    purpose->name = fields[2] == "-" ? std::string() : fields[2];
    purpose->version = fields[3];
    return ZelkUpdatePackage::isValidPurpose(*purpose)
           && ZelkUpdatePackage::fromHex(fields[4], signature, ZelkUpdatePackage::SignatureSize);
}

} // namespace

const char *ZelkUpdatePackage::checkText(Check check)
{
    switch (check) {
    case Check::Ok: return "ok";
    case Check::CannotRead: return "cannot be read";
    case Check::NoTrailer: return "no package trailer";
    case Check::BadLayout: return "trailer does not fit the file";
    case Check::BadSignature: return "signature not valid for the pinned key";
    case Check::BadHash: return "contents changed after signing";
    case Check::VersionMismatch: return "signed version differs";
    case Check::SizeMismatch: return "size differs";
    case Check::Md5Mismatch: return "MD5 differs";
    case Check::PurposeMismatch: return "signed for another kind of file or another channel";
    }
    return "?";
}

bool ZelkUpdatePackage::isValidVersion(const std::string &version)
{
    if (version.empty() || version.size() > MaxVersionLength)
        return false;
    int parts = 1;
    bool digitSeen = false;
    for (char c : version) {
        if (c == '.') {
            // A dot must follow a digit, which refuses ".5" and "5..2"; the final test of
            // digitSeen refuses "5." in the same way.
            if (!digitSeen)
                return false;
            digitSeen = false;
            ++parts;
        } else if (c >= '0' && c <= '9') {
            digitSeen = true;
        } else {
            return false;
        }
    }
    return digitSeen && parts <= 4;
}

std::string ZelkUpdatePackage::toHex(const uint8_t *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// The text must have exactly two digits for each output byte, in either letter case. On a bad
// digit the bytes before it have already been written to out, so callers must not use out after
// false.
bool ZelkUpdatePackage::fromHex(const std::string &text, uint8_t *out, size_t size)
{
    if (text.size() != size * 2)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < size; ++i) {
        const int hi = nibble(text[2 * i]);
        const int lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // The first digit is the high half: "a3" gives 10 * 16 + 3 = 163.
        out[i] = uint8_t(hi * 16 + lo);
    }
    return true;
}

// Returns 64 lower-case hex digits, or an empty string when the file cannot be opened or read. An
// empty file is not a failure and yields the hash of no bytes.
std::string ZelkUpdatePackage::fileSha256(const std::string &path)
{
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0)
        return std::string();
    CryptoPP::SHA256 sha;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[BlockSize]);
    for (;;) {
        const ssize_t n = ::read(f.fd, buf.get(), BlockSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::string();
        if (n == 0)
            break;
        sha.Update(buf.get(), size_t(n));
    }
    uint8_t digest[32];
    sha.Final(digest);
    return toHex(digest, sizeof digest);
}

// Checks from cheap to costly: size, trailer, signature, version, and only then the full read for
// the hashes. All reads go through one descriptor, so replacing the file at this path midway does
// not mix two files. The version and body hash are used only after the signature over the header
// that holds them has passed.
ZelkUpdatePackage::Check ZelkUpdatePackage::verify(const std::string &path, const PublicKey &key,
                                                   const Expectation &expected, Trailer *trailerOut)
{
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    uint64_t size = 0;
    if (f.fd < 0 || !fileSize(f.fd, &size))
        return Check::CannotRead;
    // A negative expected size means that none is known and skips this test.
    if (expected.size >= 0 && uint64_t(expected.size) != size)
        return Check::SizeMismatch;
    if (size < TrailerSize)
        return Check::NoTrailer;
    uint8_t trailer[TrailerSize];
    if (!readFully(f.fd, trailer, TrailerSize, size - TrailerSize))
        return Check::CannotRead;
    // parseHeader compares the same marks, but testing them here lets a file without a trailer be
    // told apart from one whose trailer does not fit.
    if (std::memcmp(trailer, HeaderMagic, 8) != 0 || std::memcmp(trailer + HeaderSize + SignatureSize, EndMagic, 8) != 0)
        return Check::NoTrailer;
    Trailer t;
    if (!parseHeader(trailer, size, &t))
        return Check::BadLayout;
    CryptoPP::ed25519::Verifier verifier(key.data());
    // Only the header is signed. The body is covered through the hash in it, and the signature and
    // end mark follow the signed bytes.
    if (!verifier.VerifyMessage(trailer, HeaderSize, trailer + HeaderSize, SignatureSize))
        return Check::BadSignature;
    // An empty expected version accepts whichever version was signed; otherwise the strings must
    // be identical.
    if (!expected.version.empty() && expected.version != t.version)
        return Check::VersionMismatch;

    // One pass: SHA-256 over the signed body, MD5 over the whole file
    // when one is expected.
    const bool wantMd5 = !expected.md5.empty();
    ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    CryptoPP::SHA256 sha;
    CryptoPP::Weak::MD5 md5;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[BlockSize]);
    uint64_t done = 0;
    while (done < t.bodySize) {
        // The last block is cut to what is left of the body, so the trailer never enters the
        // SHA-256: a body of 2.5 MiB is read as 1, 1 and 0.5 MiB.
        const size_t want = size_t(std::min<uint64_t>(BlockSize, t.bodySize - done));
        if (!readFully(f.fd, buf.get(), want, done))
            return Check::CannotRead;
        sha.Update(buf.get(), want);
        if (wantMd5)
            md5.Update(buf.get(), want);
        done += want;
    }
    uint8_t digest[32];
    sha.Final(digest);
    if (std::memcmp(digest, t.bodySha256.data(), 32) != 0)
        return Check::BadHash;
    if (wantMd5) {
        // The MD5 is of the complete file, so the trailer read at the start is added after the
        // body, in file order.
        md5.Update(trailer, TrailerSize);
        uint8_t m[16];
        md5.Final(m);
        // toHex writes lower case, so the expected text is lowered to match a digest given in
        // capitals.
        if (toHex(m, 16) != lower(expected.md5))
            return Check::Md5Mismatch;
    }
    // Filled on success only; after any other result the caller's trailer is unchanged.
    if (trailerOut)
        *trailerOut = t;
    return Check::Ok;
}

// Used both before signing and after parsing, so that whatever signDetached accepts can be written
// as one line and read back. An updater archive must have no name, and a channel package must have
// one.
bool ZelkUpdatePackage::isValidPurpose(const DetachedPurpose &purpose)
{
    if (!isValidVersion(purpose.version))
        return false;
    if (purpose.kind == DetachedPurpose::Kind::UpdaterArchive)
        return purpose.name.empty();
    // "-" is the written form of the empty name, so a channel really called that would be read
    // back as nameless.
    if (purpose.name.empty() || purpose.name.size() > MaxPurposeName || purpose.name == "-")
        return false;
    for (const char c : purpose.name) {
        // Blanks and control characters would break the line into wrong fields. The cast to
        // unsigned keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative and
        // being refused.
        if (uint8_t(c) <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool ZelkUpdatePackage::signDetached(const std::string &path, const PrivateKey &key, const DetachedPurpose &purpose,
                                     std::string *signatureText, std::string *error)
{
    if (!isValidPurpose(purpose)) {
        *error = "not a purpose a signature can name (kind, channel name, version)";
        return false;
    }
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string message;
    if (f.fd < 0 || !detachedMessage(f.fd, purpose, &message)) {
        *error = "cannot read " + path;
        return false;
    }
    uint8_t signature[SignatureSize];
    CryptoPP::ed25519::Signer signer(key.data());
    CryptoPP::AutoSeededRandomPool rng;
    // Ed25519 signatures are deterministic; the random generator is there because the Crypto++
    // interface asks for one.
    signer.SignMessage(rng, reinterpret_cast<const uint8_t *>(message.data()), message.size(), signature);
    const bool channel = purpose.kind == DetachedPurpose::Kind::ChannelPackage;
    *signatureText = std::string(DetachedMagic) + " " + (channel ? ChannelKindWord : UpdaterKindWord) + " "
                     + (purpose.name.empty() ? std::string("-") : purpose.name) + " " + purpose.version + " "
                     + toHex(signature, SignatureSize) + "\n";
    return true;
}

ZelkUpdatePackage::Check ZelkUpdatePackage::verifyDetached(const std::string &path, const std::string &signatureText,
                                                           const PublicKey &key, const DetachedPurpose &expected)
{
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0)
        return Check::CannotRead;
    return verifyDetachedFd(f.fd, signatureText, key, expected);
}

// Works on a descriptor that the caller opened and still owns. The file is read from offset 0
// whatever the descriptor's position, which stays as it was.
ZelkUpdatePackage::Check ZelkUpdatePackage::verifyDetachedFd(int fd, const std::string &signatureText,
                                                             const PublicKey &key, const DetachedPurpose &expected)
{
    // Bounds the work on the text before it is copied and split.
    if (signatureText.size() > MaxSignatureText)
        return Check::BadSignature;
    DetachedPurpose signedFor;
    uint8_t signature[SignatureSize];
    if (!parseSignatureLine(signatureText, &signedFor, signature))
        return Check::BadSignature;
    std::string message;
    // The message is rebuilt with the purpose the line claims, not the expected one. A genuine
    // signature for another channel thus verifies first and is then reported as PurposeMismatch
    // instead of BadSignature.
    if (!detachedMessage(fd, signedFor, &message))
        return Check::CannotRead;
    CryptoPP::ed25519::Verifier verifier(key.data());
    if (!verifier.VerifyMessage(reinterpret_cast<const uint8_t *>(message.data()), message.size(), signature,
                                SignatureSize))
        return Check::BadSignature;
    // Only a valid signature's claims are worth comparing.
    if (signedFor.kind != expected.kind || signedFor.name != expected.name)
        return Check::PurposeMismatch;
    if (signedFor.version != expected.version)
        return Check::VersionMismatch;
    return Check::Ok;
}

// Checks marks, format and ranges only; the signature and the body hash are left to verify. out is
// written only when it returns true.
bool ZelkUpdatePackage::readTrailer(const std::string &path, Trailer *out)
{
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    uint64_t size = 0;
    if (f.fd < 0 || !fileSize(f.fd, &size) || size < TrailerSize)
        return false;
    uint8_t trailer[TrailerSize];
    return readFully(f.fd, trailer, TrailerSize, size - TrailerSize) && parseHeader(trailer, size, out);
}

bool ZelkUpdatePackage::readManifest(const std::string &path, const Trailer &trailer, Manifest *out,
                                     std::string *error)
{
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // The trailer comes from the caller, so its size is tested again before that much memory is
    // reserved.
    if (f.fd < 0 || trailer.manifestSize > MaxManifestSize) {
        *error = "cannot read the manifest";
        return false;
    }
    std::string text(size_t(trailer.manifestSize), '\0');
    if (!text.empty() && !readFully(f.fd, reinterpret_cast<uint8_t *>(&text[0]), text.size(), trailer.manifestOffset)) {
        *error = "cannot read the manifest";
        return false;
    }
    return Manifest::parse(text, out, error);
}

// Writes the form that parse reads: the magic line, then one record per line. An empty fault is
// written as "none", which parse turns back into an empty string.
std::string ZelkUpdatePackage::Manifest::serialize() const
{
    std::ostringstream out;
    out << ManifestMagic << '\n';
    out << "version " << version << '\n';
    out << "fault " << (fault.empty() ? "none" : fault) << '\n';
    for (const ManifestFile &f : files)
        out << "file " << f.size << ' ' << f.sha256 << ' ' << f.path << '\n';
    return out.str();
}

// Fills a local manifest and hands it over only at the end, so out stays untouched on failure.
// Empty lines are skipped and an unknown word is an error; file lines may come before the version
// line, but one version line must be present.
bool ZelkUpdatePackage::Manifest::parse(const std::string &text, Manifest *out, std::string *error)
{
    Manifest m;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != ManifestMagic) {
        *error = "not a manifest";
        return false;
    }
    bool haveVersion = false;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const size_t sp = line.find(' ');
        // With no blank in the line, sp is npos and the whole line becomes the word, with an empty
        // rest.
        const std::string word = line.substr(0, sp);
        const std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        if (word == "version") {
            if (!isValidVersion(rest)) {
                *error = "bad version";
                return false;
            }
            m.version = rest;
            haveVersion = true;
        } else if (word == "fault") {
            m.fault = rest == "none" ? std::string() : rest;
        } else if (word == "file") {
            // "<size> <sha256> <path>", the path last so it may hold blanks.
            const size_t a = rest.find(' ');
            const size_t b = a == std::string::npos ? a : rest.find(' ', a + 1);
            // For "12 <64 digits> a b.txt", a is 2 and b is 67, and the path is all that follows:
            // "a b.txt". An empty path is refused.
            if (b == std::string::npos || b + 1 >= rest.size()) {
                *error = "bad file line";
                return false;
            }
            ManifestFile f;
            const std::string sizeText = rest.substr(0, a);
            // Nineteen digits always fit into 64 bits, as the largest 64-bit value has twenty, so
            // stoull below cannot throw.
            if (sizeText.empty() || sizeText.size() > 19 || sizeText.find_first_not_of("0123456789") != std::string::npos) {
                *error = "bad file size";
                return false;
            }
            f.size = std::stoull(sizeText);
            f.sha256 = rest.substr(a + 1, b - a - 1);
            uint8_t digest[32];
            // The decoded bytes are not kept; decoding only proves that the field is 64 hex
            // digits.
            if (!fromHex(f.sha256, digest, 32)) {
                *error = "bad file hash";
                return false;
            }
            f.sha256 = lower(f.sha256);
            f.path = rest.substr(b + 1);
            m.files.push_back(f);
        } else {
            *error = "unknown manifest line";
            return false;
        }
    }
    if (!haveVersion) {
        *error = "manifest without version";
        return false;
    }
    *out = m;
    return true;
}

// Builds the package in a ".part" file beside the target and renames it once complete, so a
// failure leaves any earlier package at outPath as it was. Each failure after the file is created
// also deletes it.
bool ZelkUpdatePackage::write(const std::string &stubPath, const std::string &payloadPath, const Manifest &manifest,
                              const PrivateKey &key, const std::string &outPath, std::string *error)
{
    if (!isValidVersion(manifest.version)) {
        *error = "bad version";
        return false;
    }
    const std::string temp = outPath + ".part";
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.fd < 0) {
        *error = "cannot create " + temp;
        return false;
    }
    CryptoPP::SHA256 sha;
    uint64_t written = 0;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[BlockSize]);
    // Every body byte passes through here, which keeps the hash, the running offset and the file
    // in step. The trailer is written directly, as it contains the finished hash.
    auto append = [&](const uint8_t *data, size_t n) {
        sha.Update(data, n);
        written += n;
        return writeFully(out.fd, data, n);
    };
    auto copyFile = [&](const std::string &path) {
        Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.fd < 0)
            return false;
        for (;;) {
            const ssize_t n = ::read(in.fd, buf.get(), BlockSize);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (!append(buf.get(), size_t(n)))
                return false;
        }
    };
    if (!copyFile(stubPath)) {
        *error = "cannot copy " + stubPath;
        ::unlink(temp.c_str());
        return false;
    }
    // The count so far is the offset of the next part: a stub of 1000 bytes and a payload of 5000
    // give payload offset 1000, manifest offset 6000 and payload size 5000. A manifest of 200
    // bytes then makes the body 6200.
    const uint64_t payloadOffset = written;
    if (!copyFile(payloadPath)) {
        *error = "cannot copy " + payloadPath;
        ::unlink(temp.c_str());
        return false;
    }
    const uint64_t manifestOffset = written;
    const std::string text = manifest.serialize();
    if (!append(reinterpret_cast<const uint8_t *>(text.data()), text.size())) {
        *error = "cannot write";
        ::unlink(temp.c_str());
        return false;
    }

    // Zeroed first, so the version text is followed by the null that parseHeader looks for and
    // unused header bytes have a fixed value when signed.
    uint8_t trailer[TrailerSize] = {};
    std::memcpy(trailer, HeaderMagic, 8);
    putU32(trailer + 8, FormatVersion);
    std::memcpy(trailer + 16, manifest.version.data(), manifest.version.size());
    putU64(trailer + 48, payloadOffset);
    putU64(trailer + 56, manifestOffset - payloadOffset);
    putU64(trailer + 64, manifestOffset);
    putU64(trailer + 72, text.size());
    putU64(trailer + 80, written);
    sha.Final(trailer + 88);
    CryptoPP::ed25519::Signer signer(key.data());
    CryptoPP::AutoSeededRandomPool rng;
    // The header must be complete, body hash included, before this call; a later change to any of
    // its bytes would make the signature invalid.
    signer.SignMessage(rng, trailer, HeaderSize, trailer + HeaderSize);
    std::memcpy(trailer + HeaderSize + SignatureSize, EndMagic, 8);
    // The data is forced to disk before the rename, so that after a crash the final name does not
    // stand for a half-written package.
    if (!writeFully(out.fd, trailer, TrailerSize) || ::fsync(out.fd) != 0) {
        *error = "cannot write";
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), outPath.c_str()) != 0) {
        *error = "cannot rename to " + outPath;
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Crypto++ draws a fresh private key from the system-seeded generator and derives the public key
// from it; both are copied out as raw bytes.
void ZelkUpdatePackage::generateKeyPair(PrivateKey *privateKey, PublicKey *publicKey)
{
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::ed25519::Signer signer(rng);
    const auto &k = static_cast<const CryptoPP::ed25519PrivateKey &>(signer.GetPrivateKey());
    std::memcpy(privateKey->data(), k.GetPrivateKeyBytePtr(), PrivateKeySize);
    std::memcpy(publicKey->data(), k.GetPublicKeyBytePtr(), PublicKeySize);
}

// The public half follows from the private key alone, so nothing random is needed and the same key
// gives the same result each time.
ZelkUpdatePackage::PublicKey ZelkUpdatePackage::publicKeyOf(const PrivateKey &privateKey)
{
    CryptoPP::ed25519::Signer signer(privateKey.data());
    const auto &k = static_cast<const CryptoPP::ed25519PrivateKey &>(signer.GetPrivateKey());
    PublicKey out;
    std::memcpy(out.data(), k.GetPublicKeyBytePtr(), PublicKeySize);
    return out;
}
