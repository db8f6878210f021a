/*
 * Lays out and paints the cells and lines of a report grid. Each TReportCell measures its text on
 * a shared screen context to get the height it needs. Each TReportLine takes the tallest of its
 * cells and lays them edge to edge. A merged block is a master cell with a list of slave cells:
 * the master carries the text and paints the whole block, while the lowest slave's height takes up
 * whatever the block's lines lack. Painting goes through StrokeBatch, which groups border strokes
 * by pen and places cell texts around them, for one cell (PaintCell) or a printed page
 * (PaintPage).
 */
#include "engine/model/ReportCell.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/base/files.h"
#include "platform/ui/ui_thread.h"

// Read by TextFlags and written by SetWrapEnabled, both of which assert they run on the UI thread;
// a cell wraps only when this and its own CellWrap are both on.
bool WrapEnabled = false;

void SetWrapEnabled(bool on) {
    plat::AssertUiThread("WrapEnabled");
    WrapEnabled = on;
}

// The current switch is saved before it changes and the destructor puts it back, so nested scopes
// restore in reverse order.
TScopedWrapEnabled::TScopedWrapEnabled(bool on) : previous_(WrapEnabled) { SetWrapEnabled(on); }

TScopedWrapEnabled::~TScopedWrapEnabled() { SetWrapEnabled(previous_); }

namespace {

// The screen context all cells measure with: 96 logical pixels per inch, never freed (it may
// be used until the process ends).
plat::DeviceContext& ScreenDC() {
    static plat::DeviceContext* dc = plat::CreateScreenDC().release();
    return *dc;
}

// Rounds the midpoint half up: Middle(10, 15) gives 12.5 + 0.5, truncated to 13. The sum is taken
// in double so large coordinates do not overflow.
int32_t Middle(int32_t a, int32_t b) { return static_cast<int32_t>(std::trunc((double(a) + b) / 2.0 + 0.5)); }

// An empty cell is measured as one character.
const AnsiString& EmptyCellSample() {
    static const AnsiString sample = G("汉");
    return sample;
}

// The height the screen gives a text in a rectangle of that width: DrawText's calculation, plus
// one line for a trailing CR LF. Pages repeat the same texts in the same fonts, so results are
// kept (the measurement depends on nothing else).
int32_t MeasureTextHeight(const LOGFONT& font, const AnsiString& text, int32_t width, unsigned flags,
                          int32_t spacing) {
    // A text ending in CR LF gets one extra line's height in both branches below.
    const bool endsInBreak = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
    if (flags & plat::DT_SINGLELINE) {
        // One line whatever the text says: its height is the font's, no shaping needed.
        plat::DeviceContext& dc = ScreenDC();
        dc.SelectFont(font);
        return dc.LineHeight() * (endsInBreak ? 2 : 1);
    }
    // Cache for the multiline path, keyed by the raw bytes of the font, width, flags and spacing
    // followed by the text, so a difference in any of them makes a separate entry. Single-line
    // results are not cached.
    static std::unordered_map<std::string, int32_t> known;
    std::string key(reinterpret_cast<const char*>(&font), sizeof font);
    key.append(reinterpret_cast<const char*>(&width), sizeof width);
    key.append(reinterpret_cast<const char*>(&flags), sizeof flags);
    key.append(reinterpret_cast<const char*>(&spacing), sizeof spacing);
    key += text;
    if (auto found = known.find(key); found != known.end()) return found->second;
    plat::DeviceContext& dc = ScreenDC();
    dc.SelectFont(font);
    // The rectangle starts 65535 tall; with DT_CALCRECT, DrawText moves its bottom to where the
    // text ends at this width.
    TRect r{0, 0, width, 65535};
    // The spacing is set only for this measurement and then restored, since every cell measures on
    // the same screen context.
    const int previousExtra = dc.SetTextCharacterExtra(spacing);
    dc.DrawText(text, r, flags | plat::DT_CALCRECT);
    if (endsInBreak) r.Bottom += dc.LineHeight();
    dc.SetTextCharacterExtra(previousExtra);
    // Once 20000 results are kept, the whole cache is dropped rather than trimmed.
    if (known.size() >= 20000) known.clear();
    known.emplace(std::move(key), r.Bottom - r.Top);
    return r.Bottom - r.Top;
}

}  // namespace

LOGFONT TReportCell::DefaultFont() {
    static const LOGFONT font = [] {
        LOGFONT lf{};
        // At 96 pixels per inch this is 96 × 90 / 720 = 12, so lfHeight is −12; a negative height
        // asks for that character height. The font is built once and copied into each new cell.
        lf.lfHeight = -static_cast<int32_t>(std::trunc(plat::kScreenPixelsPerInch * 90.0 / 720.0 + 0.5));
        lf.lfWeight = 400;
        lf.lfCharSet = 1;
        lf.lfOutPrecision = 4;
        SetFaceName(lf, G("宋体"));
        return lf;
    }();
    return font;
}

TReportCell::TReportCell() : CellFont(DefaultFont()) {}

TReportCell::~TReportCell() = default;

// A cell not yet in a line counts as zero high. A dragged height wins only when it is larger:
// measured 18 and dragged 30 give 30.
int32_t TReportCell::GetCellHeight() const {
    if (!OwnerLine) return 0;
    return std::max(RequiredHeight, DragHeight);
}

int32_t TReportCell::GetCellTop() const { return OwnerLine ? OwnerLine->LineTop : 0; }

int32_t TReportCell::GetOwnLineHeight() const { return OwnerLine ? OwnerLine->GetLineHeight() : 0; }

// Height comes first because CalcCellRect places the text by RequiredHeight or MergedHeight; the
// reverse order would use the old values.
void TReportCell::Recalc() {
    CalcMinHeight();
    CalcCellRect();
}

void TReportCell::SetBackColor(COLORREF value) { BackColor = value; }
void TReportCell::SetTextColor(COLORREF value) { TextColor = value; }

// Each border setter recalculates even when the value is unchanged, since border widths feed both
// the required height and the text rectangle.
#define VELORA_BORDER_SETTER(Name, Field, Type) \
    void TReportCell::Name(Type value) {        \
        if (Field != value) Field = value;      \
        Recalc();                               \
    }
VELORA_BORDER_SETTER(SetLeftLine, LeftLine, bool)
VELORA_BORDER_SETTER(SetLeftLineStyle, LeftLineStyle, int32_t)
VELORA_BORDER_SETTER(SetLeftLineWidth, LeftLineWidth, int32_t)
VELORA_BORDER_SETTER(SetTopLine, TopLine, bool)
VELORA_BORDER_SETTER(SetTopLineStyle, TopLineStyle, int32_t)
VELORA_BORDER_SETTER(SetTopLineWidth, TopLineWidth, int32_t)
VELORA_BORDER_SETTER(SetRightLine, RightLine, bool)
VELORA_BORDER_SETTER(SetRightLineStyle, RightLineStyle, int32_t)
VELORA_BORDER_SETTER(SetRightLineWidth, RightLineWidth, int32_t)
VELORA_BORDER_SETTER(SetBottomLine, BottomLine, bool)
VELORA_BORDER_SETTER(SetBottomLineStyle, BottomLineStyle, int32_t)
VELORA_BORDER_SETTER(SetBottomLineWidth, BottomLineWidth, int32_t)
#undef VELORA_BORDER_SETTER

void TReportCell::SetCellLeft(int32_t value) {
    // Moving a cell changes only its rectangles, not its height, so its text is not measured
    // again.
    if (CellLeft == value) return;
    CellLeft = value;
    CalcCellRect();
}

void TReportCell::SetCellWidth(int32_t value) {
    if (CellWidth == value) return;
    // Widths below 10 are raised to 10. The equality check compares the unclamped value, so
    // setting 5 on a cell already 10 wide still recalculates.
    CellWidth = value <= 10 ? 10 : value;
    Recalc();
}

void TReportCell::SetCellText(const AnsiString& value) {
    if (CellText == value) return;
    CellText = value;
    // Only the required height is recomputed here; the rectangles follow when the cell's left edge
    // or line top is next set.
    CalcMinHeight();
}

void TReportCell::SetCellFont(const LOGFONT& value) {
    CellFont = value;
    CalcMinHeight();
}

void TReportCell::SetTextInset(int32_t value) {
    if (TextInset == value) return;
    TextInset = 5;
    CalcMinHeight();
}

void TReportCell::SetOwnerLine(TReportLine* value) {
    // A null argument leaves the cell in its current line.
    if (value) OwnerLine = value;
}

void TReportCell::CalcCellRect() {
    // s is the cell's own line height. A master's rectangle also reaches down over each slave's
    // line: lines of 20, 20 and 25 give a block 65 tall.
    const int64_t s = GetOwnLineHeight();
    CellRect.Left = CellLeft;
    CellRect.Top = GetCellTop();
    CellRect.Right = Saturate32(int64_t{CellLeft} + CellWidth);
    const bool master = !OwnedCells.empty();
    if (!master) {
        CellRect.Bottom = Saturate32(CellRect.Top + s);
    } else {
        int64_t sum = 0;
        for (const TReportCell* slave : OwnedCells) sum += slave->GetOwnLineHeight();
        CellRect.Bottom = Saturate32(CellRect.Top + s + sum);
    }
    TextRect = CellRect;
    // The text rectangle sits inside the borders: TextInset plus one pixel at the sides, and the
    // top border width plus one at the top. A master's right side stays one pixel further out than
    // a plain cell's.
    TextRect.Left = Saturate32(int64_t{TextRect.Left} + TextInset + 1);
    TextRect.Top = Saturate32(int64_t{TextRect.Top} + TopLineWidth + 1);
    TextRect.Right = Saturate32(int64_t{TextRect.Right} - TextInset - (master ? 0 : 1));
    const int64_t h = master ? MergedHeight : RequiredHeight;
    // Its height is the measured need (MergedHeight for a master) less both border widths and the
    // two spare pixels added when it was measured.
    TextRect.Bottom = Saturate32(TextRect.Top + h - 2 - TopLineWidth - BottomLineWidth);
    const int64_t a = master ? (int64_t{CellRect.Bottom} - CellRect.Top) - h : s - h;
    if (VertAlign == 1) {
        TextRect.Top = Saturate32(TextRect.Top + a / 2);
        TextRect.Bottom = Saturate32(TextRect.Bottom + a / 2);
    } else if (VertAlign == 2) {
        TextRect.Top = Saturate32(TextRect.Top + a);
        TextRect.Bottom = Saturate32(TextRect.Bottom + a);
    }
}

unsigned TReportCell::TextFlags() const {
    // Asserted because WrapEnabled is global state owned by the UI thread.
    plat::AssertUiThread("WrapEnabled");
    // Text is single-line unless both the global switch and the cell's CellWrap are on. HorzAlign
    // 1 centres and 2 right-aligns; any other value adds no alignment flag.
    unsigned flags = plat::DT_EDITCONTROL | plat::DT_WORDBREAK;
    if (!(WrapEnabled && CellWrap)) flags |= plat::DT_SINGLELINE;
    if (HorzAlign == 1) flags |= plat::DT_CENTER;
    else if (HorzAlign == 2) flags |= plat::DT_RIGHT;
    return flags;
}

void TReportCell::CalcMinHeight() {
    // A cell with no room left after both insets, such as width 10 with inset 5, gets the empty
    // height without being measured.
    if (2 * int64_t{TextInset} >= CellWidth) {
        RequiredHeight = EmptyHeight();
        return;
    }
    if (OwnerCell) {
        RequiredHeight = EmptyHeight();
        TReportCell* master = OwnerCell;
        int64_t sum = 0;
        TReportCell* last = nullptr;
        int32_t lastTop = 0;
        for (TReportCell* slave : master->OwnedCells) {
            // Every slave, this one included, is reset before its line is re-heighted, so the sum
            // leaves out any earlier extra.
            slave->RequiredHeight = slave->EmptyHeight();
            if (slave->OwnerLine) slave->OwnerLine->UpdateLineHeight();
            sum += slave->GetOwnLineHeight();
            int32_t top = slave->GetCellTop();
            // Tops of zero are skipped, so a slave at the very top or without a line never counts
            // as the lowest.
            if (top > 0 && top > lastTop) {
                lastTop = top;
                last = slave;
            }
        }
        const int64_t total = master->GetOwnLineHeight() + sum;
        if (last == this && total < master->MergedHeight)
            RequiredHeight = Saturate32(GetOwnLineHeight() + (master->MergedHeight - total));
        return;
    }
    // Empty text is measured as one sample character, so an empty cell still gets one line's
    // height.
    const AnsiString& measured = CellText.empty() ? EmptyCellSample() : CellText;
    const int32_t h = MeasureTextHeight(CellFont, measured, Saturate32(CellWidth - 2 * int64_t{TextInset}),
                                        TextFlags(), CharSpacing);
    if (OwnedCells.empty()) {
        // A plain cell needs its text height plus both horizontal borders plus two pixels, for
        // example 12 + 1 + 1 + 2 = 16; a measurement of zero or less gives 16 flat.
        RequiredHeight = h <= 0 ? 16 : Saturate32(int64_t{h} + TopLineWidth + BottomLineWidth + 2);
        return;
    }
    // For a master, the text's need goes into MergedHeight and its own line gets only the empty
    // height; the slaves then spread the need. The line is re-heighted before the slaves run,
    // since they read its height.
    MergedHeight = Saturate32(int64_t{h <= 0 ? 16 : h} + TopLineWidth + BottomLineWidth + 2);
    RequiredHeight = EmptyHeight();
    if (OwnerLine) OwnerLine->UpdateLineHeight();
    for (TReportCell* slave : OwnedCells) slave->CalcMinHeight();
}

// True only for a relative path that never steps up a folder. "img\\a.bmp" passes, while "/a.bmp",
// "C:\\a.bmp", "../a.bmp" and "img/../../a.bmp" fail; an empty path means no picture.
bool TReportCell::PictureInsideModule() const {
    if (PicturePath.empty()) return false;
    std::string path = PicturePath;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path[0] == '/') return false;
    if (path.size() >= 2 && path[1] == ':') return false;  // a drive letter
    size_t start = 0;
    // Walks each '/'-separated part. The <= lets a trailing empty part be checked, after which
    // start passes the end and the loop stops.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// Horizontal segments of one row and vertical segments of one column that touch or overlap
// become one segment; slanted ones stay as they are.
static void JoinContinuingSegments(std::vector<TLine>& lines) {
    // A segment along its axis: the coordinate it keeps, where it starts and ends.
    struct Run {
        int32_t fixed, start, end;
        // Ordering by the fixed coordinate, then by start, puts the runs of one row or column next
        // to each other, in order along it.
        bool operator<(const Run& o) const { return fixed != o.fixed ? fixed < o.fixed : start < o.start; }
    };
    std::vector<Run> horizontal, vertical;
    std::vector<TLine> slanted;
    for (const TLine& l : lines) {
        // Each run is stored with start <= end, whatever way the segment was drawn.
        if (l.Y1 == l.Y2) horizontal.push_back({l.Y1, std::min(l.X1, l.X2), std::max(l.X1, l.X2)});
        else if (l.X1 == l.X2) vertical.push_back({l.X1, std::min(l.Y1, l.Y2), std::max(l.Y1, l.Y2)});
        else slanted.push_back(l);
    }
    auto join = [](std::vector<Run>& runs) {
        std::sort(runs.begin(), runs.end());
        std::vector<Run> joined;
        for (const Run& r : runs) {
            // A run that starts at or before the previous run's end on the same row merges into
            // it. (0..10) and (10..20) on y = 5 become (0..20), while (0..10) and (11..20) stay
            // apart.
            if (!joined.empty() && joined.back().fixed == r.fixed && r.start <= joined.back().end)
                joined.back().end = std::max(joined.back().end, r.end);
            else
                joined.push_back(r);
        }
        return joined;
    };
    // The list is rebuilt as horizontal runs, then vertical, then slanted, so the order the
    // segments were added is not kept.
    lines.clear();
    for (const Run& r : join(horizontal)) lines.push_back(TLine{r.start, r.fixed, r.end, r.fixed});
    for (const Run& r : join(vertical)) lines.push_back(TLine{r.fixed, r.start, r.fixed, r.end});
    lines.insert(lines.end(), slanted.begin(), slanted.end());
}

// Strokes in painting order; strokes in a row that share a pen reach the device in one call.
// One call strokes the union of its segments: an edge two cells share, coming twice, is left
// out the second time, and with a solid pen the edges that continue one another along a row
// or a column go as one segment (square caps make the union the same). The texts of cells
// with diagonals are drawn right after the strokes, over them.
class StrokeBatch {
public:
    explicit StrokeBatch(plat::DeviceContext& dc) : dc_(dc) {}
    void Add(int style, int width, COLORREF color, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        // A change of pen style, width or colour draws what is waiting first, so a batch holds
        // strokes of one pen only. The new pen is recorded even when the stroke turns out to be a
        // repeat.
        if (!lines_.empty() && (style != style_ || width != width_ || color != color_)) Flush();
        style_ = style;
        width_ = width;
        color_ = color;
        // Only an exact repeat of x1, y1, x2, y2 is dropped; the same edge given in the opposite
        // direction counts as new.
        if (!seen_.Insert(Key{x1, y1, x2, y2})) return;
        lines_.push_back(TLine{x1, y1, x2, y2});
    }
    // The cell's text goes on at the next flush, after the strokes added so far.
    void AddTextAfterStrokes(const TReportCell& cell) { texts_.push_back(&cell); }
    void Flush() {
        if (!lines_.empty()) {
            // Joined only for a solid pen; strokes of other styles reach DrawLines as added, less
            // exact repeats.
            if (style_ == plat::PS_SOLID) JoinContinuingSegments(lines_);
            dc_.SelectPen(style_, width_, color_);
            dc_.DrawLines(lines_);
            lines_.clear();
            // The seen set empties with the lines, so a segment repeated in a later batch is drawn
            // again.
            seen_.Clear();
        }
        // Waiting texts are drawn even when no strokes were pending.
        if (!texts_.empty()) DrawWaitingTexts();
    }

private:
    // Few cells have diagonals: their texts stay out of the way of the strokes' path.
    [[gnu::cold, gnu::noinline]] void DrawWaitingTexts() {
        for (const TReportCell* cell : texts_) cell->PaintText(dc_);
        texts_.clear();
    }
    struct Key {
        int32_t x1, y1, x2, y2;
        bool operator==(const Key&) const = default;
    };
    // The segments of one batch, open addressing in one array; emptied by starting a new round
    // (a slot counts only when it was filled in the current one).
    class SeenSet {
    public:
        // False when the key is there already.
        bool Insert(const Key& k) {
            // Keeps the table at most half full so probe runs stay short. The first insert grows
            // the empty table to 2048 slots.
            if ((count_ + 1) * 2 > slots_.size()) Grow();
            // Sizes start at 2048 and only double, so they stay powers of two and the mask picks a
            // slot. A taken slot sends the probe to the next one, wrapping at the end.
            const size_t mask = slots_.size() - 1;
            for (size_t i = Hash(k) & mask;; i = (i + 1) & mask) {
                Slot& slot = slots_[i];
                // A slot filled in an earlier round counts as free, which lets Clear empty the set
                // without touching the slots.
                if (slot.round != round_) {
                    slot = Slot{k, round_};
                    ++count_;
                    return true;
                }
                if (slot.key == k) return false;
            }
        }
        void Clear() {
            count_ = 0;
            // After 2^32 − 1 clears the counter would reach 0, the round of never-filled slots, so
            // every slot is wiped and counting restarts at 1.
            if (++round_ == 0) {  // the rounds wrapped: forget every slot for good
                std::fill(slots_.begin(), slots_.end(), Slot{});
                round_ = 1;
            }
        }

    private:
        struct Slot {
            Key key{};
            uint32_t round = 0;  // never the current round when empty
        };
        static size_t Hash(const Key& k) {
            uint64_t h = static_cast<uint32_t>(k.x1) * 0x9E3779B97F4A7C15ull;
            h = (h ^ static_cast<uint32_t>(k.y1)) * 0x9E3779B97F4A7C15ull;
            h = (h ^ static_cast<uint32_t>(k.x2)) * 0x9E3779B97F4A7C15ull;
            h = (h ^ static_cast<uint32_t>(k.y2)) * 0x9E3779B97F4A7C15ull;
            // Each coordinate is mixed in turn by xor and multiplication; the final shift folds
            // high bits into the low bits the mask keeps.
            return static_cast<size_t>(h ^ (h >> 29));
        }
        void Grow() {
            // Only slots of the current round move into the bigger table. The round restarts at 1,
            // which fresh slots (round 0) never match.
            std::vector<Slot> old = std::move(slots_);
            slots_.assign(std::max<size_t>(old.size() * 2, 2048), Slot{});  // a page's edges, mostly
            const uint32_t live = round_;
            round_ = 1;
            count_ = 0;
            for (const Slot& slot : old)
                if (slot.round == live) Insert(slot.key);
        }

        std::vector<Slot> slots_;
        size_t count_ = 0;
        uint32_t round_ = 1;
    };
    plat::DeviceContext& dc_;
    std::vector<TLine> lines_;
    std::vector<const TReportCell*> texts_;
    SeenSet seen_;
    int style_ = 0, width_ = 0;
    COLORREF color_ = 0;
};

void TReportCell::PaintCell(plat::DeviceContext& dc, bool printing) {
    // A slave paints nothing; its master paints the whole block.
    if (OwnerCell) return;
    // The device state is saved around the cell so pens, fonts and modes set while painting do not
    // reach the caller. The batch is flushed before the restore so its strokes use the pens it
    // selected.
    dc.SaveDC();
    StrokeBatch strokes(dc);
    Paint(dc, printing, strokes);
    strokes.Flush();
    dc.RestoreDC(-1);
}

// Inline: the page paints most texts from here, in Paint.
inline void TReportCell::PaintText(plat::DeviceContext& dc) const {
    // Colour, font and spacing are set on every call, since a page shares one device state across
    // all its cells. DT_VCENTER is added only for single-line text, the only kind it centres.
    dc.SetTextColor(TextColor);
    unsigned flags = TextFlags();
    if (flags & plat::DT_SINGLELINE) flags |= plat::DT_VCENTER;
    dc.SelectFont(CellFont);
    dc.SetTextCharacterExtra(CharSpacing);
    // DrawText gets a local copy, so TextRect stays as CalcCellRect left it.
    TRect textRect = TextRect;
    dc.DrawText(CellText, textRect, flags);
}

void TReportCell::Paint(plat::DeviceContext& dc, bool printing, StrokeBatch& strokes) {
    const COLORREF black = RGB(0, 0, 0);
    const COLORREF grey = RGB(192, 192, 192);
    // Transparent mode keeps text from painting a background box over the fill and the strokes.
    dc.SetBkMode(plat::TRANSPARENT);
    // Styled borders are always hairlines (and stay so).
    if (LeftLineStyle != 0) LeftLineWidth = 0;
    if (TopLineStyle != 0) TopLineWidth = 0;
    if (RightLineStyle != 0) RightLineWidth = 0;
    if (BottomLineStyle != 0) BottomLineWidth = 0;
    const TRect& r = CellRect;
    if (BackColor != RGB(255, 255, 255)) {
        strokes.Flush();  // the fill covers the lines drawn before it
        // The fill starts one pixel below the top edge and reaches one pixel past the right edge.
        dc.FillRect(TRect{r.Left, r.Top + 1, r.Right + 1, r.Bottom}, BackColor);
    }

    // On screen, an edge that is not set still shows as a one-pixel grey guide. When printing,
    // each edge drawn is a set one, so grey never reaches paper.
    auto edge = [&](bool visible, int style, int width, int x1, int y1, int x2, int y2) {
        if (visible) strokes.Add(style, width, black, x1, y1, x2, y2);
        else strokes.Add(plat::PS_SOLID, 1, grey, x1, y1, x2, y2);
    };
    const bool firstInLine = CellIndex == 0;
    const bool firstLine = OwnerLine && OwnerLine->LineIndex == 0;
    // On screen, a left edge is drawn only for a line's first cell or a cell with its own left
    // line; elsewhere the neighbour's right edge lies in the same place. The top edge follows the
    // same rule with the first line.
    if (printing ? LeftLine : (LeftLine || firstInLine))
        edge(LeftLine, LeftLineStyle, LeftLineWidth, r.Left, r.Top, r.Left, r.Bottom);
    if (printing ? TopLine : (TopLine || firstLine)) {
        // The background's line under the top edge shows only through a styled or missing edge:
        // a solid edge of the same width covers it.
        if (!(TopLine && TopLineStyle == plat::PS_SOLID))
            strokes.Add(plat::PS_SOLID, TopLineWidth, BackColor, r.Left, r.Top, r.Right, r.Top);
        edge(TopLine, TopLineStyle, TopLineWidth, r.Left, r.Top, r.Right, r.Top);
    }
    if (!printing || RightLine) edge(RightLine, RightLineStyle, RightLineWidth, r.Right, r.Top, r.Right, r.Bottom);
    if (!printing || BottomLine) edge(BottomLine, BottomLineStyle, BottomLineWidth, r.Left, r.Bottom, r.Right, r.Bottom);

    if (Diagonals != 0) {
        // Diagonals start and end one pixel inside the border. Bits 0x1, 0x2 and 0x4 run from the
        // top-left corner to the bottom-right corner, the middle of the right side and the middle
        // of the bottom; 0x100, 0x200 and 0x400 mirror them from the top-right corner.
        const int32_t l = r.Left + 1, t = r.Top + 1, rt = r.Right - 1, b = r.Bottom - 1;
        const int32_t midY = Middle(r.Top, r.Bottom), midX = Middle(r.Left, r.Right);
        struct Diagonal {
            uint32_t bit;
            int32_t x1, y1, x2, y2;
        };
        const Diagonal diagonals[] = {
            {0x1, l, t, rt, b},      {0x2, l, t, rt, midY},  {0x4, l, t, midX, b},
            {0x100, rt, t, l, b},    {0x200, rt, t, l, midY}, {0x400, rt, t, midX, b},
        };
        for (const Diagonal& d : diagonals)
            if (Diagonals & d.bit) strokes.Add(plat::PS_SOLID, 1, black, d.x1, d.y1, d.x2, d.y2);
    }

    // Texts stay inside their text rectangle, clear of the borders: the strokes may wait. The
    // diagonals cross the text, which lies over them: it waits for the strokes instead.
    if (!CellText.empty()) {
        if (Diagonals != 0) strokes.AddTextAfterStrokes(*this);
        else PaintText(dc);
    }

    if (PictureInsideModule()) {
        // The stored path is converted with plat::FromGbk and given forward slashes, then joined
        // to the module's folder; a missing or unloadable file draws nothing.
        std::string relative = plat::FromGbk(PicturePath);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const std::string file = plat::JoinPath(plat::ModuleFolder(), relative);
        if (plat::FileExists(file)) {
            if (auto bitmap = plat::Bitmap::LoadFromFile(file)) {
                strokes.Flush();  // the picture covers the right and bottom edges
                // The bitmap is stretched to the cell's width and height, one pixel in from its
                // top-left corner.
                dc.DrawBitmapStretched(r.Left + 1, r.Top + 1, r.Right - r.Left, r.Bottom - r.Top, *bitmap);
            }
        }
    }
}

void TReportCell::AddOwnedCell(TReportCell* cell) {
    // Null, the cell itself and a cell already held are ignored.
    if (!cell || cell == this) return;
    if (std::find(OwnedCells.begin(), OwnedCells.end(), cell) != OwnedCells.end()) return;
    // The owner is set before the text is cleared, so the recalculation inside SetCellText takes
    // the slave path. The slave's text is appended to the master's first.
    cell->OwnerCell = this;
    CellText += cell->CellText;
    cell->SetCellText("");
    OwnedCells.push_back(cell);
    // A cell that was itself a master hands its slaves over, which keeps the block one level deep.
    // RemoveAllOwnedCells measures them as free cells before they are claimed here; this method
    // does not recalculate the master's heights.
    std::vector<TReportCell*> inherited = cell->OwnedCells;
    cell->RemoveAllOwnedCells();
    for (TReportCell* slave : inherited) {
        OwnedCells.push_back(slave);
        slave->OwnerCell = this;
    }
}

void TReportCell::RemoveOwnedCell(TReportCell* cell) {
    // A cell not in the list is ignored; a removed cell keeps its heights until something
    // recalculates it.
    auto it = std::find(OwnedCells.begin(), OwnedCells.end(), cell);
    if (it == OwnedCells.end()) return;
    OwnedCells.erase(it);
    cell->OwnerCell = nullptr;
}

void TReportCell::RemoveAllOwnedCells() {
    // Each freed slave measures itself again as a plain cell.
    for (TReportCell* slave : OwnedCells) {
        slave->OwnerCell = nullptr;
        slave->CalcMinHeight();
    }
    OwnedCells.clear();
}

namespace {
// Inserts copy into source's master just before source, as a slave of that master.
void JoinBeside(TReportCell* copy, const TReportCell* source) {
    // Source must be a slave. If it is not found in its master's list, the copy is appended at the
    // end.
    TReportCell* master = source->OwnerCell;
    auto& slaves = master->OwnedCells;
    auto at = std::find(slaves.begin(), slaves.end(), source);
    slaves.insert(at, copy);
    copy->OwnerCell = master;
}
}  // namespace

void TReportCell::CopyEditingProperties(const TReportCell& source) {
    TextInset = source.TextInset;
    CellIndex = source.CellIndex;
    CellLeft = source.CellLeft;
    CellWidth = source.CellWidth;
    // Rectangles are emptied rather than copied, since the copy is placed by its own line; the
    // measured and dragged heights are copied as they stand. Pen styles, spacing, wrap,
    // expression, text and links to lines or other cells are not copied.
    CellRect = TRect{};
    TextRect = TRect{};
    DragHeight = source.DragHeight;
    RequiredHeight = source.RequiredHeight;
    LeftLine = source.LeftLine;
    LeftLineWidth = source.LeftLineWidth;
    TopLine = source.TopLine;
    TopLineWidth = source.TopLineWidth;
    RightLine = source.RightLine;
    RightLineWidth = source.RightLineWidth;
    BottomLine = source.BottomLine;
    BottomLineWidth = source.BottomLineWidth;
    Diagonals = source.Diagonals;
    TextColor = source.TextColor;
    BackColor = source.BackColor;
    HorzAlign = source.HorzAlign;
    VertAlign = source.VertAlign;
    CellFont = source.CellFont;
    PicturePath = source.PicturePath;
    NumberFormat = source.NumberFormat;
    AccountingStyle = source.AccountingStyle;
    SymbolPrefix = source.SymbolPrefix;
}

void TReportCell::AssignCell(const TReportCell* source, bool joinSourceBlock) {
    if (!source) return;
    // Everything an editing copy takes, and the pen styles, wrap, spacing and expression too.
    CopyEditingProperties(*source);
    LeftLineStyle = source->LeftLineStyle;
    TopLineStyle = source->TopLineStyle;
    RightLineStyle = source->RightLineStyle;
    BottomLineStyle = source->BottomLineStyle;
    CharSpacing = source->CharSpacing;
    CellWrap = source->CellWrap;
    CellExpression = source->CellExpression;
    // The copy joins the source's block only when asked and when the source is a slave.
    if (joinSourceBlock && source->OwnerCell) JoinBeside(this, source);
}

void TReportCell::CopyCell(const TReportCell* source, bool insertNextToSource) {
    if (!source) return;
    CopyEditingProperties(*source);
    // When the source is in a block, the copy always joins it: just before the source, or at the
    // end of the list through AddOwnedCell.
    if (!source->OwnerCell) return;
    if (insertNextToSource) JoinBeside(this, source);
    else source->OwnerCell->AddOwnedCell(this);
}

// ---- TReportLine ----

void TReportLine::CreateLine(int32_t lineLeft, int32_t cellCount, int32_t totalWidth) {
    // A line has at least one cell. Widths round to nearest: 100 over 3 gives 33, so cells start
    // at lineLeft, +33 and +66 and cover 99, and the leftover pixel is dropped.
    if (cellCount <= 0) cellCount = 1;
    const int32_t w = static_cast<int32_t>(std::trunc(static_cast<double>(totalWidth) / cellCount + 0.5));
    for (int32_t i = 0; i < cellCount; ++i) {
        auto cell = std::make_unique<TReportCell>();
        // The line is set before the left edge and width, so the rectangle calculations read this
        // line's top and height.
        cell->SetOwnerLine(this);
        cell->CellIndex = i;
        cell->SetCellLeft(lineLeft + i * w);
        cell->SetCellWidth(w);
        Cells.push_back(std::move(cell));
    }
}

void TReportLine::CopyLine(const TReportLine* source, bool insertNextToSource) {
    if (!source) return;
    // The copy starts with drag height 0 and line height 20 whatever the source had. CopyCell does
    // not carry the cells' text.
    DragHeight = 0;
    LineHeight = 20;
    OwnerGrid = source->OwnerGrid;
    for (const TReportCell* sourceCell : source->Cells) {
        auto cell = std::make_unique<TReportCell>();
        cell->SetOwnerLine(this);
        cell->CopyCell(sourceCell, insertNextToSource);
        Cells.push_back(std::move(cell));
    }
}

void TReportLine::UpdateLineHeight() {
    // The line height is the tallest cell height, or 0 for a line with no cells. Indexes are
    // renumbered and cells laid edge to edge from the grid's left margin; without a grid, the
    // first cell keeps its left edge.
    LineHeight = 0;
    for (size_t i = 0; i < Cells.size(); ++i) {
        TReportCell* cell = Cells[i];
        LineHeight = std::max(LineHeight, cell->GetCellHeight());
        cell->CellIndex = static_cast<int32_t>(i);
        if (i == 0) {
            if (OwnerGrid) cell->SetCellLeft(OwnerGrid->LeftMarginPx);
        } else {
            cell->SetCellLeft(Saturate32(int64_t{Cells[i - 1]->CellLeft} + Cells[i - 1]->CellWidth));
        }
    }
}

void TReportLine::UpdateLineRect(TRect& r) {
    // With no cells, r.Left stays as the caller passed it. Widths are summed in 64 bits, and each
    // cell's rectangle is recomputed before the line's.
    int64_t widths = 0;
    for (size_t i = 0; i < Cells.size(); ++i) {
        Cells[i]->CellIndex = static_cast<int32_t>(i);
        Cells[i]->CalcCellRect();
        widths += Cells[i]->CellWidth;
    }
    if (!Cells.empty()) r.Left = Cells[0]->CellLeft;
    r.Top = LineTop;
    r.Bottom = Saturate32(int64_t{LineTop} + GetLineHeight());
    r.Right = Saturate32(r.Left + widths);
    LineRect = r;
}

void TReportLine::SetDragHeight(int32_t height) {
    if (DragHeight == height) return;
    DragHeight = height;
    // Cells take the height directly, without recalculation; it counts when GetCellHeight is next
    // read, for example by UpdateLineHeight.
    for (TReportCell* cell : Cells) cell->DragHeight = height;
}

void TReportLine::SetLineTop(int32_t top) {
    if (LineTop == top) return;
    LineTop = top;
    // Each cell's rectangle hangs from the line's top, so all of them are recomputed.
    for (TReportCell* cell : Cells) cell->CalcCellRect();
}

void PaintPage(plat::DeviceContext& dc, const TOwnedList<TReportLine>& lines, int32_t width, int32_t height,
               int32_t deviceWidth, int32_t deviceHeight) {
    dc.SaveDC();
    // Maps the logical page width × height onto the device size with equal scales on both axes, so
    // the page keeps its proportions.
    dc.SetIsotropicMapping(width, height, 0, 0, deviceWidth, deviceHeight);
    // One saved state for the page: each cell sets what it draws with.
    StrokeBatch strokes(dc);
    {
        // Masters and free cells are painted for print through one batch for the whole page, so
        // runs of same-pen edges across cells go out in one call.
        plat::TextBatch texts(dc);
        for (TReportLine* line : lines)
            for (TReportCell* cell : line->Cells)
                if (!cell->OwnerCell) cell->Paint(dc, true, strokes);
        strokes.Flush();  // the texts waiting for the strokes join the batch
    }
    dc.RestoreDC(-1);
}
