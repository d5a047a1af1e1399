// SPDX-License-Identifier: MIT
// The one reversible way the finder shows stored Mac bytes (names, codes):
// printable ASCII as it is, a backslash doubled, any other byte as \xNN.
#ifndef MPF_ESCAPED_H
#define MPF_ESCAPED_H

#include <string>

namespace mpf {

// `alsoEscaped`, when not NUL, is one more printable byte shown as \xNN: a
// '/' inside a name, so that '/' only ever separates folders.
inline std::string escapedMacText(const std::string &bytes, char alsoEscaped = '\0') {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            text += "\\\\";
        else if (c >= 0x20 && c < 0x7f && (alsoEscaped == '\0' || ch != alsoEscaped))
            text += ch;
        else
            text += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    }
    return text;
}

} // namespace mpf

#endif
