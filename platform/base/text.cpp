/*
 * Converts text between UTF-8 and GBK with iconv, and changes ASCII letter case in GBK byte
 * strings. ToGbk and FromGbk return pure-ASCII input unchanged and pass anything else to one of
 * two function-local static Converter objects. Each Converter guards its iconv descriptor with its
 * own mutex. Convert puts the converter's replacement text in place of each input character it
 * cannot convert and then carries on, so a conversion never fails outright.
 */
#include "platform/base/text.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace plat {
namespace {

// One converter per direction; iconv descriptors are not thread-safe, so guard them.
class Converter {
public:
    // When iconv_open fails, cd_ holds (iconv_t)-1, and Convert then returns its input unchanged.
    Converter(const char* to, const char* from, std::string_view replacement)
        : cd_(iconv_open(to, from)), replacement_(replacement) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    std::string Convert(std::string_view in) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        if (in.empty() || cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(in);
        out.reserve(in.size() * 2);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[1024];
        // Resets any shift state that an earlier call left on this shared descriptor.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, dst - buffer);
            if (rc == static_cast<size_t>(-1)) {
                // E2BIG only means the 1024-byte buffer is full. Its bytes were already appended,
                // so the loop converts the rest into an emptied buffer.
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL: skip one malformed input character.
                out += replacement_;
                size_t skip = SkipLength(src, srcLeft);
                src += skip;
                srcLeft -= skip;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        // Writes out any pending shift sequence before returning.
        iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        return out;
    }

private:
    size_t SkipLength(const char* src, size_t left) const {
        if (replacement_ == "?") {  // input is UTF-8: skip one whole sequence
            auto b = static_cast<unsigned char>(*src);
            // Skip length comes from the UTF-8 lead byte, clamped to the bytes left. For example,
            // 0xE4 gives 3, 0xC3 with only one byte left gives 1, and a stray continuation byte
            // gives 1.
            size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            return n > left ? left : n;
        }
        // input is GBK: skip a double-byte character when one starts here
        return (IsLeadByte(static_cast<unsigned char>(*src)) && left >= 2) ? 2 : 1;
    }

    iconv_t cd_;
    std::string replacement_;
    std::mutex mutex_;
};

Converter& ToGbkConverter() {
    // The '?' replacement also tells SkipLength to step over whole UTF-8 sequences rather than GBK
    // characters.
    static Converter c("GBK", "UTF-8", "?");
    return c;
}
Converter& FromGbkConverter() {
    static Converter c("UTF-8", "GB18030", "\xEF\xBF\xBD");
    return c;
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

AnsiString ToGbk(std::string_view utf8) {
    if (IsAscii(utf8)) return AnsiString(utf8);
    return ToGbkConverter().Convert(utf8);
}

std::string FromGbk(std::string_view gbk) {
    if (IsAscii(gbk)) return std::string(gbk);
    return FromGbkConverter().Convert(gbk);
}

AnsiString UpperAscii(std::string_view text) {
    AnsiString out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        // A lead byte that has a byte after it is kept together with that byte, so the pair 0xB0
        // 'a' stays unchanged. A lead byte at the very end is treated on its own.
        if (IsLeadByte(c) && i + 1 < out.size()) {
            ++i;
            continue;
        }
        if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
    }
    return out;
}

AnsiString LowerAscii(std::string_view text) {
    AnsiString out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (IsLeadByte(c) && i + 1 < out.size()) {
            ++i;
            continue;
        }
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
    }
    return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // UpperAscii of both, compared byte by byte without building them: each text keeps its own
    // double-byte characters whole.
    const size_t n = a.size();
    // Each text keeps its own trail flag, because a byte that is a lead byte in one text need not
    // be one in the other.
    bool trailA = false, trailB = false;
    auto fold = [n](unsigned char c, size_t i, bool& trail) -> unsigned char {
        if (trail) {
            trail = false;
            return c;
        }
        if (IsLeadByte(c) && i + 1 < n) {
            trail = true;
            return c;
        }
        return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
    };
    for (size_t i = 0; i < n; ++i)
        if (fold(static_cast<unsigned char>(a[i]), i, trailA) != fold(static_cast<unsigned char>(b[i]), i, trailB))
            return false;
    return true;
}

}  // namespace plat
