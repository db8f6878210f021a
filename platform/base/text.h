// GBK byte strings and conversion at the edges.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A text of the system's code page (GBK); lengths and positions count bytes.
using AnsiString = std::string;

namespace plat {

// UTF-8 (source files, Qt, SQLite, XML) to GBK bytes. Characters GBK lacks become '?'.
AnsiString ToGbk(std::string_view utf8);
// GBK bytes to UTF-8. Malformed bytes become U+FFFD.
std::string FromGbk(std::string_view gbk);

// True when byte b starts a double-byte GBK character.
inline bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Length in bytes of the character starting at text[pos] (1 or 2); a lead byte at the
// very end counts as one byte.
inline size_t CharLenAt(std::string_view text, size_t pos) {
    return (IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()) ? 2 : 1;
}

// The longest prefix of at most maxBytes bytes that does not end inside a double-byte character.
inline size_t CutOnCharBoundary(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    size_t cut = 0;
    while (cut < text.size()) {
        size_t len = CharLenAt(text, cut);
        if (cut + len > maxBytes) break;
        cut += len;
    }
    return cut;
}

// ASCII-only case mapping (the second byte of a double-byte character is left alone).
AnsiString UpperAscii(std::string_view text);
AnsiString LowerAscii(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

}  // namespace plat

// GBK text from a UTF-8 literal of the source: G("汉").
inline AnsiString G(std::string_view utf8) { return plat::ToGbk(utf8); }
