// SPDX-License-Identifier: MIT
/* Names from inside containers: Mac Roman to UTF-8, and the safe relative
 * paths that outputs are written under. A name is data until it is mapped
 * here; nothing it says can leave the output folder, name a device on
 * Windows, or land on another entry's path. */
#include <cstdio>
#include <map>
#include <set>

#include "container_internal.h"
#include "escaped.h"

namespace mpf {

namespace {

/* Mac Roman 0x80..0xFF as Unicode (the euro sign at 0xDB, as the system has
 * mapped it since 1998). */
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

void appendUtf8(std::string &out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

/* Decodes one UTF-8 sequence of our own making (at most three bytes). */
uint32_t nextCode(const std::string &s, size_t &i) {
    const auto c = static_cast<uint8_t>(s[i++]);
    if (c < 0x80)
        return c;
    uint32_t code = 0;
    int more = 0;
    if ((c & 0xE0) == 0xC0) {
        code = c & 0x1F;
        more = 1;
    } else if ((c & 0xF0) == 0xE0) {
        code = c & 0x0F;
        more = 2;
    } else {
        return 0xFFFD;
    }
    while (more-- > 0 && i < s.size())
        code = code << 6 | (static_cast<uint8_t>(s[i++]) & 0x3F);
    return code;
}

/* Case folding as Windows and macOS compare names, over the letters a name
 * from Mac Roman can hold: two names equal here must not both be written. */
uint32_t foldCode(uint32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    if (c == 0x0152)
        return 0x0153;
    if (c == 0x0178)
        return 0x00FF;
    if (c == 0x0131)
        return 'i';
    if (c == 0x03A9)
        return 0x03C9;
    return c;
}

std::string folded(const std::string &utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();)
        appendUtf8(out, foldCode(nextCode(utf8, i)));
    return out;
}

uint32_t fnv1a(const std::string &s) {
    uint32_t h = 2166136261u;
    for (const char c : s) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

std::string hashTag(const std::string &s) {
    char tag[16];
    (void)std::snprintf(tag, sizeof tag, "~%08x", static_cast<unsigned>(fnv1a(s)));
    return tag;
}

constexpr size_t kMaxComponentBytes = 100;  // well under every system's 255
constexpr size_t kMaxFolderPathBytes = 120; // folders; a file's name and suffix come on top

/* Cuts to at most `limit` bytes at a character boundary. */
std::string cutUtf8(const std::string &s, size_t limit) {
    if (s.size() <= limit)
        return s;
    size_t end = limit;
    while (end > 0 && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

bool isReservedOnWindows(const std::string &name) {
    /* The device names, whatever follows a dot and whatever the case. */
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    std::string upper;
    for (const char c : base)
        upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char *device : kDevices)
        if (upper == device)
            return true;
    if (upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
        upper[3] >= '0' && upper[3] <= '9')
        return true;
    return false;
}

/* One component made safe by itself; distinctness comes after. */
std::string safeComponent(const std::string &utf8) {
    std::string out;
    for (const char ch : utf8) {
        const auto c = static_cast<uint8_t>(ch);
        const bool bad = c < 0x20 || c == 0x7F || ch == '/' || ch == '\\' || ch == ':' || ch == '*' ||
                         ch == '?' || ch == '"' || ch == '<' || ch == '>' || ch == '|';
        out += bad ? '_' : ch;
    }
    if (out.size() > kMaxComponentBytes)
        out = cutUtf8(out, kMaxComponentBytes - 9) + hashTag(utf8);
    /* Windows drops trailing dots and spaces; "." and ".." are all dots. */
    for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i)
        out[i - 1] = '_';
    if (out.empty())
        out = "_";
    if (isReservedOnWindows(out))
        out = "_" + out;
    return out;
}

/* A folder of the output tree: the folded names taken in it, the next
 * suffix to try for each name, and its subfolders by their names as
 * stored. */
struct Folder {
    std::string path; // safe, with a trailing '/' unless the top
    std::set<std::string> taken;
    std::map<std::string, uint32_t> nextSuffix; // folded name, '/', suffix: the next N of "name~N"
    std::map<std::string, size_t> subfolders;
};

/* `name` + `suffix`, or the first "name~N" + suffix not yet taken. The
 * search for one name resumes where it stopped, and "name~N" + suffix is
 * the candidate of no other name, so every name taken is passed over at
 * most once: n entries of one name cost O(n log n), not O(n^2). */
std::string takeDistinct(Folder &folder, const std::string &name, const std::string &suffix) {
    std::string candidate = name + suffix;
    std::string key = folded(candidate);
    if (folder.taken.insert(key).second)
        return candidate;
    uint32_t &n = folder.nextSuffix.emplace(folded(name) + '/' + suffix, 2).first->second;
    for (;; ++n) {
        candidate = name;
        candidate += '~';
        candidate += std::to_string(n);
        candidate += suffix;
        if (folder.taken.insert(folded(candidate)).second)
            break;
    }
    ++n;
    return candidate;
}

} // namespace

std::string macRomanToUtf8(const std::string &macRoman) {
    std::string out;
    for (const char ch : macRoman) {
        const auto c = static_cast<uint8_t>(ch);
        appendUtf8(out, c < 0x80 ? c : kMacRomanHigh[c - 0x80]);
    }
    return out;
}

std::string escapedComponent(const std::string &stored) {
    return escapedMacText(stored, '/');
}

std::string pascalString(Bytes bytes, uint64_t offset, uint32_t maxLength) {
    if (!bytes.has(offset, 1))
        return {};
    uint32_t length = bytes.data[offset];
    if (length > maxLength)
        length = maxLength;
    const Bytes text = bytes.sub(offset + 1, length);
    return std::string(reinterpret_cast<const char *>(text.data), static_cast<size_t>(text.size));
}

std::vector<std::string> safePaths(const std::vector<std::vector<std::string>> &components,
                                   const std::string &suffix) {
    std::vector<Folder> folders(1);
    std::vector<std::string> paths;
    paths.reserve(components.size());
    for (const auto &entry : components) {
        size_t at = 0;
        const size_t folderCount = entry.empty() ? 0 : entry.size() - 1;
        for (size_t level = 0; level < folderCount; ++level) {
            /* Past the depth that fits, the remaining folders become one,
             * named for all of them, so that deep files still stay apart. */
            std::string key = entry[level];
            std::string name = safeComponent(key);
            size_t consumed = 1;
            if (folders[at].path.size() + name.size() + 1 > kMaxFolderPathBytes) {
                key.clear();
                for (size_t rest = level; rest < folderCount; ++rest) {
                    key += entry[rest];
                    key += '/';
                }
                name = "deep" + hashTag(key);
                consumed = folderCount - level;
            }
            const auto found = folders[at].subfolders.find(key);
            if (found != folders[at].subfolders.end()) {
                at = found->second;
            } else {
                const std::string distinct = takeDistinct(folders[at], name, "");
                Folder sub;
                sub.path = folders[at].path + distinct + "/";
                folders[at].subfolders.emplace(key, folders.size());
                folders.push_back(std::move(sub));
                at = folders.size() - 1;
            }
            level += consumed - 1;
        }
        const std::string name = safeComponent(entry.empty() ? std::string() : entry.back());
        paths.push_back(folders[at].path + takeDistinct(folders[at], name, suffix));
    }
    return paths;
}

} // namespace mpf
