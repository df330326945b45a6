#pragma once

#include <QByteArrayView>
#include <QChar>

#include <array>
#include <cstdint>

namespace halvex::AsciiFold {

// ASCII letters in lower case, every other byte as it is.
inline constexpr std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> folded{};
    for (int c = 0; c < 256; ++c) {
        folded[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return folded;
}();

inline char fold(char c)
{
    return static_cast<char>(table[static_cast<unsigned char>(c)]);
}

// A UTF-16 unit folded the same way; anything beyond ASCII never equals an
// ASCII letter here.
inline char fold(QChar c)
{
    return c.unicode() < 0x80 ? fold(static_cast<char>(c.unicode())) : '\xFF';
}

// Whether `bytes` holds `needle` (ASCII, in lower case) in any ASCII case.
inline bool contains(QByteArrayView bytes, QByteArrayView needle)
{
    const qsizetype last = bytes.size() - needle.size();
    for (qsizetype at = 0; at <= last; ++at) {
        qsizetype i = 0;
        while (i < needle.size() && fold(bytes[at + i]) == needle[i]) {
            ++i;
        }
        if (i == needle.size()) {
            return true;
        }
    }
    return false;
}

} // namespace halvex::AsciiFold
