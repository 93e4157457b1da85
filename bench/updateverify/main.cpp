// The package check (signature, SHA-256 of every byte, optionally MD5 in
// the same pass) on a large package.
//   zelk_bench_updateverify make <package> <MiB> <public-key-out>
//   zelk_bench_updateverify verify <package> <public-key-file> [--md5 HEX]
// verify prints "ok peak_rss_kib=N" (or the failure) and exits 0 on ok.
#include "UpdatePackage/ZelkUpdatePackage.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

// The two modes run as separate processes, so the peak memory that verify prints does not include
// the building of the package. Exit codes are 0 for success, 1 for a failed write or check, 2 when
// the key text does not parse and 3 for wrong usage.
int main(int argc, char *argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 5) {
        const std::string out = argv[2];
        const long mib = std::atol(argv[3]);
        ZelkUpdatePackage::PrivateKey priv;
        ZelkUpdatePackage::PublicKey pub;
        ZelkUpdatePackage::generateKeyPair(&priv, &pub);
        const std::string stub = out + ".stub", payload = out + ".payload";
        // The unnamed stream is closed at the end of this statement, so the stub is fully on disk
        // before write() reads it; the block below closes the payload in the same way.
        std::ofstream(stub, std::ios::binary) << std::string(64 * 1024, 's');
        {
            std::ofstream p(payload, std::ios::binary);
            // The fixed seed gives the same payload bytes on each run for a given size.
            std::mt19937_64 rng(42);
            // 128 * 1024 words of 8 bytes make 1 MiB, so an argument of 512 writes this one buffer
            // 512 times instead of holding 512 MiB.
            std::vector<uint64_t> block(128 * 1024);
            for (long i = 0; i < mib; ++i) {
                for (uint64_t &v : block)
                    v = rng();
                p.write(reinterpret_cast<const char *>(block.data()), std::streamsize(block.size() * 8));
            }
        }
        ZelkUpdatePackage::Manifest manifest;
        manifest.version = "5.2.0.1";
        std::string error;
        const bool ok = ZelkUpdatePackage::write(stub, payload, manifest, priv, out, &error);
        std::remove(stub.c_str());
        std::remove(payload.c_str());
        if (!ok) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::ofstream(argv[4]) << ZelkUpdatePackage::toHex(pub.data(), pub.size()) << "\n";
        return 0;
    }
    if (mode == "verify" && (argc == 4 || argc == 6)) {
        std::ifstream in(argv[3]);
        std::string hex;
        in >> hex;
        ZelkUpdatePackage::PublicKey pub;
        if (!ZelkUpdatePackage::fromHex(hex, pub.data(), pub.size()))
            return 2;
        ZelkUpdatePackage::Expectation expected;
        // Must stay equal to the version that make puts in the manifest above.
        expected.version = "5.2.0.1";
        if (argc == 6)
            expected.md5 = argv[5];
        const ZelkUpdatePackage::Check c = ZelkUpdatePackage::verify(argv[2], pub, expected);
        struct rusage usage;
        // Read after the check, as ru_maxrss is the high-water mark of the whole process so far;
        // Linux gives it in KiB.
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%s peak_rss_kib=%ld\n", c == ZelkUpdatePackage::Check::Ok ? "ok" : ZelkUpdatePackage::checkText(c),
                    usage.ru_maxrss);
        return c == ZelkUpdatePackage::Check::Ok ? 0 : 1;
    }
    std::fprintf(stderr, "usage: zelk_bench_updateverify make <package> <MiB> <pub-out> | verify <package> <pub> [--md5 HEX]\n");
    return 3;
}
