/*
 * Keeps a Windows-like registry in text files, one per hive, for several processes at once. Each
 * call resolves the key path to a hive and a subkey, takes that hive's lock file, parses the whole
 * file into memory and works on that copy; nothing is cached between calls. Readers go through
 * inspect under a shared lock, writers through modify under an exclusive one, which saves the hive
 * only when something changed. Key and value names are matched by their lower-case form, while the
 * spelling they were given is kept for output.
 */
#include "Platform/core/PlatformRegistryStore.h"

#include "Platform/core/PlatformRuntimeDir.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Changes only A to Z, whatever the locale, and leaves other bytes alone. The length stays the
// same, which subKeys relies on when it cuts a spelled path at a lower-case prefix's size.
std::string lowerAscii(std::string s)
{
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

// One hive in memory: keys by lower-case path, each with its spelled path
// and its values by lower-case name.
struct Entry
{
    std::string name;
    PlatformRegistryStore::Value value;
};

// Each name in values stands exactly once in order. Code that adds or erases a value must update
// both, or the value is lost at the next save or listed twice.
struct Key
{
    std::string path;
    std::map<std::string, Entry> values;
    std::vector<std::string> order; // lower-case names in insertion order
};

struct Hive
{
    std::map<std::string, Key> keys;
};

// Line breaks must not appear raw, since parseHive splits the text at them before it looks at
// quotes. A ']' becomes \x5d, so the only raw one in a key line is the bracket that closes it.
// Bytes from 0x80 up pass unchanged.
std::string escape(const std::string &s)
{
    std::string out;
    out.reserve(s.size() + 2);
    for (unsigned char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case ']': out += "\\x5d"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted, escaped text starting at s[pos] == '"'; pos ends after the
// closing quote. False on a malformed text.
bool readQuoted(const std::string &s, size_t &pos, std::string *out)
{
    // On failure out may already hold part of the text, so callers drop it.
    if (pos >= s.size() || s[pos] != '"')
        return false;
    ++pos;
    out->clear();
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (pos >= s.size())
            return false;
        char e = s[pos++];
        switch (e) {
        case '\\': *out += '\\'; break;
        case '"': *out += '"'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'x': {
            // Both hex digits must be there before they are read. For \x5d they give 5 * 16 + 13 =
            // 93, which is ']'.
            if (pos + 2 > s.size())
                return false;
            int h = hexDigit(s[pos]), l = hexDigit(s[pos + 1]);
            if (h < 0 || l < 0)
                return false;
            *out += char(h * 16 + l);
            pos += 2;
            break;
        }
        // An unknown escape spoils the whole text rather than being copied as it stands.
        default: return false;
        }
    }
    return false;
}

// The first spelling of a path stays: adding "SOFTWARE" after "Software" finds the same lower-case
// key and changes nothing.
void addKey(Hive &hive, const std::string &path)
{
    const std::string lk = lowerAscii(path);
    if (hive.keys.find(lk) == hive.keys.end())
        hive.keys[lk].path = path;
}

// Format, one item a line:
//   [Software\Velmarch\Zelk]          (escaped key path)
//   "Name"=sz:"text"
//   "Level"=dword:3
void parseHive(const std::string &text, Hive *hive)
{
    // The key that value lines go to, or null before the first key line and after a malformed one,
    // so that values under a broken header do not land in the key above it. The pointer stays good
    // while keys are added, because std::map does not move its elements.
    Key *current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Comment lines are not kept in the hive, so the next save writes the file without them.
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (line.size() < 2 || line.back() != ']') {
                current = nullptr;
                continue;
            }
            // The path has the same escapes as a quoted text but no quotes, so it gets a pair and
            // goes through the same reader.
            std::string inner = "\"" + line.substr(1, line.size() - 2) + "\"";
            size_t p = 0;
            std::string path;
            if (!readQuoted(inner, p, &path)) {
                current = nullptr;
                continue;
            }
            addKey(*hive, path);
            current = &hive->keys[lowerAscii(path)];
            continue;
        }
        if (!current)
            continue;
        size_t p = 0;
        std::string name;
        if (!readQuoted(line, p, &name) || p >= line.size() || line[p] != '=')
            continue;
        ++p;
        Entry entry;
        entry.name = name;
        // p may equal the line's size here, after a bare "Name"=. That is allowed: compare throws
        // only for a start past the end, and the empty rest matches neither type.
        if (line.compare(p, 3, "sz:") == 0) {
            p += 3;
            if (!readQuoted(line, p, &entry.value.text))
                continue;
            entry.value.type = PlatformRegistryStore::Type::String;
        } else if (line.compare(p, 6, "dword:") == 0) {
            const std::string num = line.substr(p + 6);
            // Digits only, so no sign or space reaches strtoull, and at most ten of them, the
            // length of 4294967295. Ten digits cannot overflow 64 bits, so a number such as
            // 9999999999 is read correctly and then refused by the range check.
            if (num.empty() || num.find_first_not_of("0123456789") != std::string::npos || num.size() > 10)
                continue;
            const unsigned long long v = std::strtoull(num.c_str(), nullptr, 10);
            if (v > 0xFFFFFFFFull)
                continue;
            entry.value.type = PlatformRegistryStore::Type::DWord;
            entry.value.dword = uint32_t(v);
        } else {
            continue;
        }
        const std::string ln = lowerAscii(name);
        // When a name comes twice in one key, the later line gives the value and the spelling, but
        // the name keeps its first place in the order.
        if (current->values.find(ln) == current->values.end())
            current->order.push_back(ln);
        current->values[ln] = entry;
    }
}

// Keys come out in the order of their lower-case paths, values in the order they were added. What
// is written here must read back through parseHive: the hive's own key has an empty path and
// becomes "[]", which parses to an empty path again.
std::string serializeHive(const Hive &hive)
{
    std::string out;
    for (const auto &kv : hive.keys) {
        const Key &key = kv.second;
        out += "[" + escape(key.path) + "]\n";
        for (const std::string &ln : key.order) {
            const auto it = key.values.find(ln);
            if (it == key.values.end())
                continue;
            const Entry &e = it->second;
            out += "\"" + escape(e.name) + "\"=";
            if (e.value.type == PlatformRegistryStore::Type::DWord)
                out += "dword:" + std::to_string(e.value.dword);
            else
                out += "sz:\"" + escape(e.value.text) + "\"";
            out += "\n";
        }
        out += "\n";
    }
    return out;
}

// Asking for the name also creates the registry folder, through rootDir. The result is empty when
// there is no such folder to use, and callers then give up.
std::string hiveFile(const std::string &hive)
{
    const std::string dir = PlatformRegistryStore::rootDir();
    if (dir.empty())
        return std::string();
    return dir + "/" + hive + ".reg";
}

// Holds the hive's lock file for the lifetime of the object.
class HiveLock
{
public:
    // The lock is on a companion file, so it does not depend on the hive file existing or staying
    // the same file across saves. It is made on first use, for readers too, and is not removed
    // afterwards.
    HiveLock(const std::string &file, bool exclusive)
    {
        if (file.empty())
            return;
        m_fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            while (::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
                // A signal only interrupts the wait, so the lock is asked for again; other errors
                // leave the object without a lock, which ok() tells.
                if (errno != EINTR) {
                    ::close(m_fd);
                    m_fd = -1;
                    break;
                }
            }
        }
    }
    ~HiveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A file that cannot be read leaves the hive empty and still gives true: a hive that has never
// been written has no file, and the first write starts from that.
bool loadHive(const std::string &file, Hive *hive)
{
    std::string text;
    if (PlatformRuntimeDir::readFile(file, &text))
        parseHive(text, hive);
    return true;
}

// Runs change() on the hive of keyPath under the exclusive lock and saves it
// when change() returns true.
template <typename F>
bool modify(const std::string &keyPath, F change)
{
    std::string hiveName, sub;
    if (!PlatformRegistryStore::splitPath(keyPath, &hiveName, &sub))
        return false;
    const std::string file = hiveFile(hiveName);
    if (file.empty())
        return false;
    // Held from before the load until after the save, so that two writers cannot both start from
    // the same old text and lose one change. change() must not call the store for the same hive:
    // flock treats a second open of the lock file as another holder, and the call would wait for
    // itself.
    HiveLock lock(file, true);
    if (!lock.ok())
        return false;
    Hive hive;
    loadHive(file, &hive);
    bool changed = false;
    // Three outcomes: false from change() fails the call and writes nothing; true with changed
    // unset succeeds and leaves the file alone, as when createKey finds its key; true with changed
    // set saves the hive.
    if (!change(hive, sub, &changed))
        return false;
    if (!changed)
        return true;
    return PlatformRuntimeDir::writeFileAtomic(file, serializeHive(hive), 0600);
}

// Runs look() on a freshly loaded hive under the shared lock and returns its result. A path that
// names no hive, or a missing registry folder, gives look's result type in its empty form: false
// or an empty list.
template <typename F>
auto inspect(const std::string &keyPath, F look) -> decltype(look(std::declval<const Hive &>(), std::string()))
{
    using R = decltype(look(std::declval<const Hive &>(), std::string()));
    std::string hiveName, sub;
    if (!PlatformRegistryStore::splitPath(keyPath, &hiveName, &sub))
        return R();
    const std::string file = hiveFile(hiveName);
    if (file.empty())
        return R();
    HiveLock lock(file, false);
    Hive hive;
    loadHive(file, &hive);
    return look(hive, sub);
}

// Adds each level of the path: "Software\Velmarch\Zelk" adds "Software", then "Software\Velmarch",
// then the whole. Without the upper levels subKeys would not list them and keyExists would deny
// them. An empty sub adds the hive's own key.
void ensureParents(Hive &hive, const std::string &sub)
{
    size_t pos = 0;
    while ((pos = sub.find('\\', pos)) != std::string::npos) {
        addKey(hive, sub.substr(0, pos));
        ++pos;
    }
    addKey(hive, sub);
}

} // namespace

// The environment is read at each call, and a variable set to an empty text counts as unset. The
// folder is made when missing; an empty result means that no variable named a place or the folder
// could not be made.
std::string PlatformRegistryStore::rootDir()
{
    std::string dir;
    if (const char *env = std::getenv("ZELK_REGISTRY_DIR"); env && *env) {
        dir = env;
    } else if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        dir = std::string(xdg) + "/Velmarch/registry";
    } else if (const char *home = std::getenv("HOME"); home && *home) {
        dir = std::string(home) + "/.config/Velmarch/registry";
    } else {
        return std::string();
    }
    if (!PlatformRuntimeDir::makePath(dir, 0700))
        return std::string();
    return dir;
}

bool PlatformRegistryStore::splitPath(const std::string &keyPath, std::string *hive, std::string *subKey)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : keyPath) {
        if (c == '\\' || c == '/') {
            // Empty parts are dropped, so leading, trailing and doubled separators do not matter:
            // "hkcu/Software//Zelk" gives the hive HKEY_CURRENT_USER and the subkey
            // "Software\Zelk".
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    if (parts.empty())
        return false;
    // The hive becomes one of four fixed names, so both spellings share one file and no other text
    // from the path enters a file name.
    const std::string h = lowerAscii(parts[0]);
    if (h == "hkey_current_user" || h == "hkcu")
        *hive = "HKEY_CURRENT_USER";
    else if (h == "hkey_local_machine" || h == "hklm")
        *hive = "HKEY_LOCAL_MACHINE";
    else if (h == "hkey_classes_root" || h == "hkcr")
        *hive = "HKEY_CLASSES_ROOT";
    else if (h == "hkey_users" || h == "hku")
        *hive = "HKEY_USERS";
    else
        return false;
    subKey->clear();
    for (size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == "." || parts[i] == "..")
            return false;
        if (!subKey->empty())
            *subKey += '\\';
        *subKey += parts[i];
    }
    return true;
}

// A missing key or value gives false and leaves out as it was; with a null out this only tests
// whether the value exists.
bool PlatformRegistryStore::read(const std::string &keyPath, const std::string &name, Value *out)
{
    return inspect(keyPath, [&](const Hive &hive, const std::string &sub) {
        const auto k = hive.keys.find(lowerAscii(sub));
        if (k == hive.keys.end())
            return false;
        const auto v = k->second.values.find(lowerAscii(name));
        if (v == k->second.values.end())
            return false;
        if (out)
            *out = v->second.value;
        return true;
    });
}

// A number is given as decimal text, so a stored dword 3 reads as "3". readDWord does not convert
// the other way: a string "3" is refused there.
bool PlatformRegistryStore::readString(const std::string &keyPath, const std::string &name, std::string *out)
{
    Value v;
    if (!read(keyPath, name, &v))
        return false;
    if (v.type == Type::String)
        *out = v.text;
    else
        *out = std::to_string(v.dword);
    return true;
}

bool PlatformRegistryStore::readDWord(const std::string &keyPath, const std::string &name, uint32_t *out)
{
    Value v;
    if (!read(keyPath, name, &v) || v.type != Type::DWord)
        return false;
    *out = v.dword;
    return true;
}

bool PlatformRegistryStore::write(const std::string &keyPath, const std::string &name, const Value &value)
{
    // The file format has no form for a value without a type; serializeHive would write it as a
    // string.
    if (value.type == Type::None)
        return false;
    return modify(keyPath, [&](Hive &hive, const std::string &sub, bool *changed) {
        ensureParents(hive, sub);
        // ensureParents has put the key in already, with its spelled path. Looking it up first
        // with [] would create one whose path is empty.
        Key &key = hive.keys[lowerAscii(sub)];
        const std::string ln = lowerAscii(name);
        auto it = key.values.find(ln);
        if (it == key.values.end()) {
            key.order.push_back(ln);
            key.values[ln] = Entry{name, value};
        } else {
            it->second.value = value; // the first spelling of the name stays
        }
        *changed = true;
        return true;
    });
}

bool PlatformRegistryStore::writeString(const std::string &keyPath, const std::string &name, const std::string &value)
{
    Value v;
    v.type = Type::String;
    v.text = value;
    return write(keyPath, name, v);
}

bool PlatformRegistryStore::writeDWord(const std::string &keyPath, const std::string &name, uint32_t value)
{
    Value v;
    v.type = Type::DWord;
    v.dword = value;
    return write(keyPath, name, v);
}

bool PlatformRegistryStore::deleteValue(const std::string &keyPath, const std::string &name)
{
    return modify(keyPath, [&](Hive &hive, const std::string &sub, bool *changed) {
        auto k = hive.keys.find(lowerAscii(sub));
        if (k == hive.keys.end())
            return false;
        const std::string ln = lowerAscii(name);
        if (k->second.values.erase(ln) == 0)
            return false;
        auto &order = k->second.order;
        // The name must leave the order too: write appends a name it does not find in values, so a
        // leftover here would make it stand twice after being written again.
        order.erase(std::remove(order.begin(), order.end(), ln), order.end());
        *changed = true;
        return true;
    });
}

bool PlatformRegistryStore::deleteKey(const std::string &keyPath)
{
    return modify(keyPath, [&](Hive &hive, const std::string &sub, bool *changed) {
        if (sub.empty())
            return false; // never delete a whole hive
        const std::string lk = lowerAscii(sub);
        // The closing backslash limits the match to real subkeys: deleting "Software\Zelk" takes
        // "Software\Zelk\Options" but not "Software\Zelk2".
        const std::string prefix = lk + "\\";
        bool found = false;
        for (auto it = hive.keys.begin(); it != hive.keys.end();) {
            if (it->first == lk || it->first.compare(0, prefix.size(), prefix) == 0) {
                it = hive.keys.erase(it);
                found = true;
            } else {
                ++it;
            }
        }
        *changed = found;
        return found;
    });
}

// Succeeds for a key that is already there without rewriting the file.
bool PlatformRegistryStore::createKey(const std::string &keyPath)
{
    return modify(keyPath, [&](Hive &hive, const std::string &sub, bool *changed) {
        if (hive.keys.find(lowerAscii(sub)) == hive.keys.end()) {
            ensureParents(hive, sub);
            *changed = true;
        }
        return true;
    });
}

bool PlatformRegistryStore::keyExists(const std::string &keyPath)
{
    return inspect(keyPath, [&](const Hive &hive, const std::string &sub) {
        // The hive itself counts as existing even when nothing was ever written to it.
        return sub.empty() || hive.keys.find(lowerAscii(sub)) != hive.keys.end();
    });
}

// Gives the names as spelled, in the order they were added; a missing key gives an empty list,
// just like a key without values.
std::vector<std::string> PlatformRegistryStore::valueNames(const std::string &keyPath)
{
    return inspect(keyPath, [&](const Hive &hive, const std::string &sub) {
        std::vector<std::string> names;
        const auto k = hive.keys.find(lowerAscii(sub));
        if (k != hive.keys.end()) {
            for (const std::string &ln : k->second.order) {
                const auto v = k->second.values.find(ln);
                if (v != k->second.values.end())
                    names.push_back(v->second.name);
            }
        }
        return names;
    });
}

std::vector<std::string> PlatformRegistryStore::subKeys(const std::string &keyPath)
{
    return inspect(keyPath, [&](const Hive &hive, const std::string &sub) {
        std::vector<std::string> names;
        const std::string prefix = sub.empty() ? std::string() : lowerAscii(sub) + "\\";
        for (const auto &kv : hive.keys) {
            // The size check skips the hive's own key, whose empty path would match the empty
            // prefix and add an empty name.
            if (kv.first.compare(0, prefix.size(), prefix) != 0 || kv.first.size() == prefix.size())
                continue;
            // The rest of the spelled path is a direct child only without a backslash in it: below
            // "Software", "Software\Velmarch" gives "Velmarch", while "Software\Velmarch\Zelk"
            // leaves "Velmarch\Zelk" and is passed over.
            const std::string rest = kv.second.path.substr(prefix.size());
            if (rest.find('\\') == std::string::npos)
                names.push_back(rest);
        }
        return names;
    });
}
