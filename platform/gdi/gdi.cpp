/*
 * Provides helpers for LOGFONT face names and rectangle intersection.
 */
#include "platform/gdi/gdi.h"

#include <algorithm>

AnsiString FaceNameOf(const LOGFONT& font) {
    size_t n = 0;
    while (n < sizeof font.lfFaceName && font.lfFaceName[n] != '\0') ++n;
    return AnsiString(font.lfFaceName, n);
}

void SetFaceName(LOGFONT& font, const AnsiString& face) {
    // Zeroing the whole array keeps the trailing bytes fixed, which matters because LOGFONT
    // equality compares every byte. Whole characters are taken while they fit in 31 bytes: 30
    // bytes followed by a two-byte character stops at 30.
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    size_t n = 0;
    while (n < face.size()) {
        size_t len = plat::CharLenAt(face, n);
        if (n + len > sizeof font.lfFaceName - 1) break;
        n += len;
    }
    std::memcpy(font.lfFaceName, face.data(), n);
}

bool IntersectRect(TRect& result, const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.IsEmpty()) {
        result = TRect{};
        return false;
    }
    result = r;
    return true;
}
