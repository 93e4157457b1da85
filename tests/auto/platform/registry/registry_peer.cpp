// Second process for the registry tests.
//   write KEY NAME TEXT        string value
//   dword KEY NAME NUMBER      DWORD value
//   read KEY NAME              prints "sz:TEXT", "dword:N" or "missing"
//   burst KEY PREFIX COUNT     writes PREFIX0..PREFIX<COUNT-1> (DWORD i),
//                              each as its own locked update
#include "Platform/core/PlatformRegistryStore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const std::string cmd = argv[1];
    if (cmd == "write" && argc == 5)
        return PlatformRegistryStore::writeString(argv[2], argv[3], argv[4]) ? 0 : 1;
    if (cmd == "dword" && argc == 5)
        return PlatformRegistryStore::writeDWord(argv[2], argv[3], uint32_t(std::strtoul(argv[4], nullptr, 10))) ? 0 : 1;
    if (cmd == "read" && argc == 4) {
        PlatformRegistryStore::Value v;
        if (!PlatformRegistryStore::read(argv[2], argv[3], &v))
            std::printf("missing\n");
        else if (v.type == PlatformRegistryStore::Type::DWord)
            std::printf("dword:%u\n", v.dword);
        else
            std::printf("sz:%s\n", v.text.c_str());
        return 0;
    }
    if (cmd == "burst" && argc == 5) {
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            if (!PlatformRegistryStore::writeDWord(argv[2], std::string(argv[3]) + std::to_string(i), uint32_t(i)))
                return 1;
        }
        return 0;
    }
    return 2;
}
