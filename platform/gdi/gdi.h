// Drawing in the manner of the Windows GDI, over QPainter: LOGFONT, COLORREF, rectangles,
// pens, brushes, a device context with save/restore, an isotropic mapping and DrawText.
// Free of Qt, for the engine; the context is built over QPainter in gdi_qt.cpp.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/text.h"

#pragma pack(push, 1)
// The Windows LOGFONT with a code-page face name: 60 packed bytes, stored as-is in templates.
struct LOGFONT {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
#pragma pack(pop)
static_assert(sizeof(LOGFONT) == 60, "LOGFONT is 60 bytes");

inline bool operator==(const LOGFONT& a, const LOGFONT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Face name as GBK text (up to the first NUL) and setter (cut to 31 bytes on a character boundary).
AnsiString FaceNameOf(const LOGFONT& font);
void SetFaceName(LOGFONT& font, const AnsiString& face);

using COLORREF = uint32_t;
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(int32_t x, int32_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool operator==(const TRect&) const = default;
};
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }
// Geometry is added up in 64 bits and brought back into 32: extreme stored values give extreme
// coordinates, never an overflow.
inline int32_t Saturate32(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}
// Intersection; false (and an empty result) when the rectangles do not overlap.
bool IntersectRect(TRect& result, const TRect& a, const TRect& b);

struct TPoint {
    int32_t X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
};
// A line segment from (X1, Y1) to (X2, Y2).
struct TLine {
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};
struct TSize {
    int32_t cx = 0, cy = 0;
    bool operator==(const TSize&) const = default;
};

namespace plat {

// The logical pixels per inch of the screen: pinned so templates lay out alike everywhere.
constexpr int kScreenPixelsPerInch = 96;

enum PenStyle : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };

enum DrawTextFlag : unsigned {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
    DT_EDITCONTROL = 0x2000,
};

enum BkMode : int { TRANSPARENT = 1, OPAQUE = 2 };

// An image to stretch onto a device (Windows bitmaps and the other formats Qt reads).
class Bitmap {
public:
    ~Bitmap();
    // nullptr when the file does not exist or cannot be read.
    static std::unique_ptr<Bitmap> LoadFromFile(const std::string& path);
    int Width() const;
    int Height() const;
    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    Bitmap();
    std::unique_ptr<Impl> impl_;
};

// One line of text as DrawText laid it out: byte range and position.
struct TextLine {
    size_t start = 0;
    size_t length = 0;
    int width = 0;
};

class DeviceContext {
public:
    virtual ~DeviceContext();

    // Saves pen, brush, font, colours, spacing, mapping, clip and position; returns a level.
    int SaveDC();
    // Restores the state of SaveDC; a negative level restores that many levels back.
    void RestoreDC(int level);

    void SetBkMode(int mode);
    void SetTextColor(COLORREF color);
    COLORREF TextColor() const;
    // Selects a pen: style 0-4 (Windows pen styles), width in logical units (0 = one device pixel).
    // A styled pen wider than 1 draws solid, as on Windows.
    void SelectPen(int style, int width, COLORREF color);
    void SelectFont(const LOGFONT& font);
    // Extra logical pixels after every character; returns the previous value.
    int SetTextCharacterExtra(int extra);

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // The segments with the current pen, in one call; the position moves to the last end.
    void DrawLines(const std::vector<TLine>& lines);
    // Fills [Left, Right) x [Top, Bottom) with a solid brush of the colour.
    void FillRect(const TRect& rect, COLORREF color);
    // A rectangle outline with the current pen (no fill).
    void FrameRect(const TRect& rect);
    void IntersectClipRect(const TRect& rect);

    // Windows DrawText with the flags above; returns the height of the text. With DT_CALCRECT
    // nothing is drawn and rect's bottom (and right) are set to the text's extent.
    int DrawText(const AnsiString& text, TRect& rect, unsigned flags);
    // Width and height of a single line of text in the current font and spacing.
    TSize GetTextExtent(const AnsiString& text);
    // Height of a line of the current font (ascent + descent).
    int LineHeight();
    // Lays text out as DrawText would, without drawing.
    std::vector<TextLine> LayoutText(const AnsiString& text, int width, unsigned flags);

    void DrawBitmapStretched(int x, int y, int width, int height, const Bitmap& bitmap);

    // Texts drawn between these go to the painter together, one glyph run per face and colour,
    // before anything else is drawn, the clip, mapping or state changes, or the last batch
    // ends: a page of cells costs the painter a few runs instead of one per cell. They nest.
    void BeginTextBatch();
    void EndTextBatch();

    // Maps the logical page (width x height) onto the device area (x, y, w, h) with one uniform
    // scale and the top-left corner at (x, y).
    void SetIsotropicMapping(int logicalWidth, int logicalHeight, int deviceX, int deviceY, int deviceWidth,
                             int deviceHeight);
    // Logical units map one to one onto device units again.
    void ResetMapping();
    // Device units per logical unit of the current mapping.
    double MappingScale() const;

    int LogPixelsX() const;
    int LogPixelsY() const;
    bool IsPrinter() const;

    struct Impl;
    Impl& impl() { return *impl_; }

protected:
    explicit DeviceContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A text batch for the lifetime of the object.
class TextBatch {
public:
    explicit TextBatch(DeviceContext& dc) : dc_(dc) { dc_.BeginTextBatch(); }
    ~TextBatch() { dc_.EndTextBatch(); }
    TextBatch(const TextBatch&) = delete;
    TextBatch& operator=(const TextBatch&) = delete;

private:
    DeviceContext& dc_;
};

// A context for measuring text as the screen does (96 logical pixels per inch); drawing on it
// does nothing.
std::unique_ptr<DeviceContext> CreateScreenDC();

}  // namespace plat
