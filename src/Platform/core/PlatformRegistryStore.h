#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The registry of the Windows programs, kept as one text file per hive under
// $ZELK_REGISTRY_DIR (default $XDG_CONFIG_HOME/Velmarch/registry), mode 0600.
//
// Key paths look like "HKEY_CURRENT_USER\Software\Velmarch\Zelk\Skin"
// ("HKCU"/"HKLM" and "/" are accepted too). Key paths and value names compare
// without regard to ASCII letter case; the case first written is kept for
// listing. Values are strings or DWORDs. Every write is a locked
// read-modify-write with an atomic replace, so several processes may share
// the store. Plain C++ so that code without Qt reads the same store.
class PlatformRegistryStore
{
public:
    enum class Type { None, String, DWord };

    struct Value
    {
        Type type = Type::None;
        std::string text;       // String (UTF-8)
        uint32_t dword = 0;     // DWord
    };

    static std::string rootDir();

    static bool read(const std::string &keyPath, const std::string &name, Value *out);
    static bool readString(const std::string &keyPath, const std::string &name, std::string *out);
    static bool readDWord(const std::string &keyPath, const std::string &name, uint32_t *out);

    static bool writeString(const std::string &keyPath, const std::string &name, const std::string &value);
    static bool writeDWord(const std::string &keyPath, const std::string &name, uint32_t value);
    static bool write(const std::string &keyPath, const std::string &name, const Value &value);

    static bool deleteValue(const std::string &keyPath, const std::string &name);
    // Deletes the key with all its values and sub-keys.
    static bool deleteKey(const std::string &keyPath);
    // Creates an empty key (a no-op when it exists).
    static bool createKey(const std::string &keyPath);

    static bool keyExists(const std::string &keyPath);
    static std::vector<std::string> valueNames(const std::string &keyPath);
    static std::vector<std::string> subKeys(const std::string &keyPath);

    // Splits "HKEY_...\a\b" into the canonical hive name and the key below it
    // ("a\b", single backslashes, no empty parts). False for an unknown hive.
    static bool splitPath(const std::string &keyPath, std::string *hive, std::string *subKey);
};
