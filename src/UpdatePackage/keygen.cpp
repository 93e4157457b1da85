// Build tool for the package key.
//   zelk_update_keygen new <private-key-file> <public-key-file>
//     makes a key pair unless both files already hold one (hex text; the
//     private file is readable by its owner only).
//   zelk_update_keygen source <public-key-file> <out.cpp>
//     writes the source that pins the public key into the updater.
//   zelk_update_keygen sign <private-key-file> <file> <channel|updater> <name|-> <version>
//     writes the detached signature of file to <file>.sig, naming what the
//     file is: a channel's package (the channel's name) or the updater's
//     archive (no name, "-"), and its version.
#include "UpdatePackage/ZelkUpdatePackage.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace {

std::string readText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool writeText(const std::string &path, const std::string &text, mode_t mode)
{
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out)
            return false;
        out << text;
        if (!out.flush())
            return false;
    }
    ::chmod(temp.c_str(), mode);
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "new" && argc == 4) {
        ZelkUpdatePackage::PrivateKey priv;
        ZelkUpdatePackage::PublicKey pub;
        if (ZelkUpdatePackage::fromHex(readText(argv[2]), priv.data(), priv.size())
            && ZelkUpdatePackage::fromHex(readText(argv[3]), pub.data(), pub.size())
            && ZelkUpdatePackage::publicKeyOf(priv) == pub)
            return 0;
        ZelkUpdatePackage::generateKeyPair(&priv, &pub);
        if (!writeText(argv[2], ZelkUpdatePackage::toHex(priv.data(), priv.size()) + "\n", 0600)
            || !writeText(argv[3], ZelkUpdatePackage::toHex(pub.data(), pub.size()) + "\n", 0644)) {
            std::fprintf(stderr, "cannot write the key files\n");
            return 1;
        }
        return 0;
    }
    if (mode == "source" && argc == 4) {
        ZelkUpdatePackage::PublicKey pub;
        if (!ZelkUpdatePackage::fromHex(readText(argv[2]), pub.data(), pub.size())) {
            std::fprintf(stderr, "%s does not hold a public key (64 hex digits)\n", argv[2]);
            return 1;
        }
        std::ostringstream src;
        src << "#include \"UpdatePackage/ZelkUpdatePinnedKey.h\"\n\n"
            << "const ZelkUpdatePackage::PublicKey &zelkUpdatePinnedKey()\n{\n"
            << "    static const ZelkUpdatePackage::PublicKey key = {{";
        for (size_t i = 0; i < pub.size(); ++i)
            src << (i ? ", " : "") << unsigned(pub[i]);
        src << "}};\n    return key;\n}\n";
        if (readText(argv[3]) + "\n" == src.str())
            return 0; // unchanged: nothing to rebuild
        if (!writeText(argv[3], src.str(), 0644)) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (mode == "sign" && argc == 7) {
        ZelkUpdatePackage::PrivateKey priv;
        if (!ZelkUpdatePackage::fromHex(readText(argv[2]), priv.data(), priv.size())) {
            std::fprintf(stderr, "%s does not hold a private key (64 hex digits)\n", argv[2]);
            return 1;
        }
        ZelkUpdatePackage::DetachedPurpose purpose;
        const std::string kind = argv[4];
        if (kind == "channel") {
            purpose.kind = ZelkUpdatePackage::DetachedPurpose::Kind::ChannelPackage;
        } else if (kind == "updater") {
            purpose.kind = ZelkUpdatePackage::DetachedPurpose::Kind::UpdaterArchive;
        } else {
            std::fprintf(stderr, "unknown kind %s (channel or updater)\n", argv[4]);
            return 2;
        }
        purpose.name = std::string(argv[5]) == "-" ? std::string() : std::string(argv[5]);
        purpose.version = argv[6];
        std::string signature;
        std::string error;
        if (!ZelkUpdatePackage::signDetached(argv[3], priv, purpose, &signature, &error)
            || !writeText(std::string(argv[3]) + ".sig", signature, 0644)) {
            std::fprintf(stderr, "cannot sign %s: %s\n", argv[3], error.c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: zelk_update_keygen new <private> <public> | source <public> <out.cpp>"
                         " | sign <private> <file> <channel|updater> <name|-> <version>\n");
    return 2;
}
