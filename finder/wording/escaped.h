// SPDX-License-Identifier: MIT
// The one reversible way the finder shows stored Mac bytes (names, codes):
// printable ASCII as it is, a backslash doubled, any other byte as \xNN.
#ifndef MPF_ESCAPED_H
#define MPF_ESCAPED_H

#include <cstddef>
#include <string>

namespace mpf {

// Hands each piece of the shown form to `put(const char *piece, size_t n)`.
// `alsoEscaped`, when not NUL, is one more printable byte shown as \xNN: a
// '/' inside a name, so that '/' only ever separates folders.
template <class Put>
void escapeMacBytes(const unsigned char *bytes, size_t count, char alsoEscaped, Put &&put) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < count; i++) {
        const unsigned char c = bytes[i];
        if (c == '\\') {
            put("\\\\", 2);
        } else if (c >= 0x20 && c < 0x7f &&
                   (alsoEscaped == '\0' || c != static_cast<unsigned char>(alsoEscaped))) {
            put(reinterpret_cast<const char *>(bytes + i), 1);
        } else {
            const char hex[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
            put(hex, 4);
        }
    }
}

inline std::string escapedMacText(const std::string &bytes, char alsoEscaped = '\0') {
    std::string text;
    escapeMacBytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), alsoEscaped,
                   [&text](const char *piece, size_t n) { text.append(piece, n); });
    return text;
}

} // namespace mpf

#endif
