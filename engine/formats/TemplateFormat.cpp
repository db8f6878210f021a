#include "engine/formats/TemplateFormat.h"

#include <algorithm>
#include <cstring>
#include <set>

#include <cstdio>

// ---- Primitives ----

void WriteByte(TStream& s, uint8_t value) { s.WriteBuffer(&value, 1); }

void WriteInteger(TStream& s, int32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24)};
    s.WriteBuffer(b, 4);
}

void WriteCardinal(TStream& s, uint32_t value) { WriteInteger(s, static_cast<int32_t>(value)); }

void WriteRect(TStream& s, const TRect& r) {
    WriteInteger(s, r.Left);
    WriteInteger(s, r.Top);
    WriteInteger(s, r.Right);
    WriteInteger(s, r.Bottom);
}

void WriteLogFont(TStream& s, const LOGFONT& font) {
    WriteInteger(s, font.lfHeight);
    WriteInteger(s, font.lfWidth);
    WriteInteger(s, font.lfEscapement);
    WriteInteger(s, font.lfOrientation);
    WriteInteger(s, font.lfWeight);
    const uint8_t bytes[8] = {font.lfItalic,       font.lfUnderline,      font.lfStrikeOut, font.lfCharSet,
                              font.lfOutPrecision, font.lfClipPrecision,  font.lfQuality,   font.lfPitchAndFamily};
    s.WriteBuffer(bytes, 8);
    s.WriteBuffer(font.lfFaceName, 32);
}

void WriteString(TStream& s, const AnsiString& text) {
    WriteInteger(s, static_cast<int32_t>(text.size()));
    if (!text.empty()) s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

uint8_t ReadByte(TStream& s) {
    uint8_t b;
    s.ReadBuffer(&b, 1);
    return b;
}

int32_t ReadInteger(TStream& s) {
    uint8_t b[4];
    s.ReadBuffer(b, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

uint32_t ReadCardinal(TStream& s) { return static_cast<uint32_t>(ReadInteger(s)); }

void ReadRect(TStream& s, TRect& r) {
    r.Left = ReadInteger(s);
    r.Top = ReadInteger(s);
    r.Right = ReadInteger(s);
    r.Bottom = ReadInteger(s);
}

void ReadLogFont(TStream& s, LOGFONT& font) {
    font.lfHeight = ReadInteger(s);
    font.lfWidth = ReadInteger(s);
    font.lfEscapement = ReadInteger(s);
    font.lfOrientation = ReadInteger(s);
    font.lfWeight = ReadInteger(s);
    uint8_t bytes[8];
    s.ReadBuffer(bytes, 8);
    font.lfItalic = bytes[0];
    font.lfUnderline = bytes[1];
    font.lfStrikeOut = bytes[2];
    font.lfCharSet = bytes[3];
    font.lfOutPrecision = bytes[4];
    font.lfClipPrecision = bytes[5];
    font.lfQuality = bytes[6];
    font.lfPitchAndFamily = bytes[7];
    s.ReadBuffer(font.lfFaceName, 32);
}

void ReadString(TStream& s, AnsiString& text) {
    text.clear();
    int32_t count = ReadInteger(s);
    if (count <= 0) return;
    if (count > s.Remaining()) throw EReadError("Stream read error");
    text.resize(static_cast<size_t>(count));
    s.ReadBuffer(text.data(), count);
}

AnsiString VersionMessage(uint16_t found, uint16_t required) {
    // The numbers appear in lower-case hexadecimal without prefix.
    char f[8], r[8];
    std::snprintf(f, sizeof f, "%x", found);
    std::snprintf(r, sizeof r, "%x", required);
    return G("错误的文件格式,你所用的文件格式是:") + f + G(",程序要求的文件格式是:") + r;
}

namespace {

enum class Layout { Stream, Page, File };

// Bytes a cell record takes at the least (the oldest template file: no number format, picture,
// symbol, spacing, wrap or expression; empty text; no slaves); used to refuse counts that the
// remaining bytes cannot hold before anything is allocated.
constexpr int64_t kMinCellBytes = 16 + 32 + 12 + 36 + 12 + 8 + 4 + 60 + 12;
constexpr int64_t kLineRecordBytes = 32;

// A short string: one length byte, then 255 bytes.
AnsiString ReadShortString(TStream& s) {
    uint8_t buffer[256];
    s.ReadBuffer(buffer, 256);
    return AnsiString(reinterpret_cast<char*>(buffer + 1), buffer[0]);
}

void Skip(TStream& s, int64_t count) {
    if (count > s.Remaining()) throw EReadError("Stream read error");
    s.Seek(count, TSeekOrigin::soCurrent);
}

// Trimmed: without leading and trailing characters of codes 0 to 32.
AnsiString Trimmed(const AnsiString& text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return text.substr(b, e - b);
}

struct Border {
    bool TReportCell::*visible;
    int32_t TReportCell::*width;
    int32_t TReportCell::*style;
};
constexpr Border kTop{&TReportCell::TopLine, &TReportCell::TopLineWidth, &TReportCell::TopLineStyle};
constexpr Border kLeft{&TReportCell::LeftLine, &TReportCell::LeftLineWidth, &TReportCell::LeftLineStyle};
constexpr Border kRight{&TReportCell::RightLine, &TReportCell::RightLineWidth, &TReportCell::RightLineStyle};
constexpr Border kBottom{&TReportCell::BottomLine, &TReportCell::BottomLineWidth, &TReportCell::BottomLineStyle};
constexpr Border kStreamBorders[4] = {kTop, kLeft, kRight, kBottom};
constexpr Border kFileBorders[4] = {kLeft, kTop, kRight, kBottom};

// Merge links as read: positions, resolved after every cell exists.
struct PendingLinks {
    TReportCell* cell;
    int32_t masterLine, masterCell;
    std::vector<std::pair<int32_t, int32_t>> slaves;
};

class Reader {
public:
    Reader(TStream& s, Layout layout, uint16_t version) : s_(s), layout_(layout), version_(version) {}

    void ReadHeader(TPageHeader& h, bool hasZoom) {
        if (hasZoom) h.Zoom = ReadInteger(s_);
        h.PageWidth = ReadInteger(s_);
        h.Pageheight = ReadInteger(s_);
        h.LeftMarginPx = ReadInteger(s_);
        h.TopMarginPx = ReadInteger(s_);
        h.RightMarginPx = ReadInteger(s_);
        h.BottomMarginPx = ReadInteger(s_);
        h.LeftMarginMM = ReadInteger(s_);
        h.TopMarginMM = ReadInteger(s_);
        h.RightMarginMM = ReadInteger(s_);
        h.BottomMarginMM = ReadInteger(s_);
        h.RepeatHead = ReadByte(s_) != 0;
        h.RowsPerPage = ReadInteger(s_);
        h.TablesPerPage = ReadInteger(s_);
    }

    // Reads the line count, cell counts, line and cell records; resolves and checks the links.
    void ReadLines(TemplateDocument& doc) {
        const int32_t n = ReadInteger(s_);
        if (n < 0 || n > s_.Remaining() / (4 + kLineRecordBytes)) throw ETemplateFormat("Invalid line count");
        std::vector<int32_t> counts(static_cast<size_t>(n));
        int64_t cells = 0;
        for (int32_t& c : counts) {
            c = ReadInteger(s_);
            if (c == 0) c = 1;  // a line has at least one cell, and each cell its record
            cells += c;
            if (c < 0 || cells > s_.Remaining() / kMinCellBytes) throw ETemplateFormat("Invalid cell count");
        }
        for (int32_t c : counts) {
            auto line = std::make_unique<TReportLine>();
            // Cells are made bare (CreateLine would measure each one); their records set them.
            for (int32_t i = 0; i < c; ++i) {
                auto cell = std::make_unique<TReportCell>();
                cell->SetOwnerLine(line.get());
                cell->CellIndex = i;
                line->Cells.push_back(cell.release());
            }
            doc.Lines.push_back(std::move(line));
        }
        std::vector<PendingLinks> links;
        for (auto& line : doc.Lines) {
            line->LineIndex = ReadInteger(s_);
            line->LineHeight = ReadInteger(s_);
            line->DragHeight = ReadInteger(s_);
            line->LineTop = ReadInteger(s_);
            ReadRect(s_, line->LineRect);
            for (TReportCell* cell : line->Cells) links.push_back(ReadCell(*cell));
        }
        Resolve(doc, links);
    }

    TStream& s_;
    Layout layout_;
    uint16_t version_;

private:
    PendingLinks ReadCell(TReportCell& c) {
        const bool raw = layout_ == Layout::File;
        int32_t inset = ReadInteger(s_);
        c.CellIndex = ReadInteger(s_);
        c.CellLeft = ReadInteger(s_);
        int32_t width = ReadInteger(s_);
        ReadRect(s_, c.CellRect);
        ReadRect(s_, c.TextRect);
        c.DragHeight = ReadInteger(s_);
        c.RequiredHeight = ReadInteger(s_);
        c.MergedHeight = ReadInteger(s_);
        for (const Border& b : layout_ == Layout::File ? kFileBorders : kStreamBorders) {
            c.*b.visible = ReadByte(s_) != 0;
            c.*b.width = ReadInteger(s_);
            c.*b.style = ReadInteger(s_);
        }
        if (layout_ == Layout::Stream) {
            c.NumberFormat = ReadInteger(s_);
            c.AccountingStyle = ReadByte(s_) != 0;
        } else if (layout_ == Layout::File && version_ >= 0xAA56) {
            c.NumberFormat = ReadInteger(s_);
            Skip(s_, version_ >= 0xAA62 ? 0 : version_ >= 0xAA60 ? 8 : 4);
            c.AccountingStyle = ReadByte(s_) != 0;
        }
        if (layout_ != Layout::File || version_ >= 0xAA61) {
            ReadString(s_, c.PicturePath);
            ReadString(s_, c.SymbolPrefix);
        } else if (version_ >= 0xAA57) {
            c.PicturePath = ReadShortString(s_);
            c.SymbolPrefix = ReadShortString(s_);
        }
        c.Diagonals = ReadCardinal(s_);
        c.TextColor = ReadCardinal(s_);
        c.BackColor = ReadCardinal(s_);
        c.HorzAlign = ReadInteger(s_);
        c.VertAlign = ReadInteger(s_);
        ReadString(s_, c.CellText);
        ReadLogFont(s_, c.CellFont);
        PendingLinks links{&c, ReadInteger(s_), ReadInteger(s_), {}};
        const int32_t slaves = ReadInteger(s_);
        if (slaves < 0 || slaves > s_.Remaining() / 8) throw ETemplateFormat("Invalid slave count");
        for (int32_t i = 0; i < slaves; ++i) {
            int32_t line = ReadInteger(s_);
            int32_t cell = ReadInteger(s_);
            links.slaves.push_back({line, cell});
        }
        if (layout_ != Layout::File || version_ >= 0xAA61) {
            c.CharSpacing = ReadInteger(s_);
            c.CellWrap = ReadByte(s_) != 0;
        }
        const bool hasExpression = (layout_ == Layout::Stream && version_ >= 0xAA62) ||
                                   (layout_ == Layout::File && version_ >= 0xAA62);
        if (hasExpression) ReadString(s_, c.CellExpression);
        if (raw) {
            c.TextInset = inset;
            c.CellWidth = width;
        } else {
            // The setters' rules: the inset is always 5 and widths of 10 or less become 10.
            // Measured as the setters leave it: before the merge links exist.
            c.TextInset = 5;
            c.CellWidth = width <= 10 ? 10 : width;
            c.CalcMinHeight();
            c.CalcCellRect();
        }
        return links;
    }

    static TReportCell* At(TemplateDocument& doc, int32_t line, int32_t cell) {
        if (line < 0 || line >= static_cast<int32_t>(doc.Lines.size())) return nullptr;
        auto& cells = doc.Lines[static_cast<size_t>(line)]->Cells;
        if (cell < 0 || cell >= static_cast<int32_t>(cells.size())) return nullptr;
        return cells[static_cast<size_t>(cell)];
    }

    // Links name positions; a merged block is one master and slaves that it alone lists and that
    // name it back. Anything else is refused whole.
    void Resolve(TemplateDocument& doc, const std::vector<PendingLinks>& links) {
        for (const PendingLinks& l : links) {
            if (l.masterLine < 0 || l.masterCell < 0) continue;
            TReportCell* master = At(doc, l.masterLine, l.masterCell);
            if (!master || master == l.cell) throw ETemplateFormat("Invalid merge link");
            l.cell->OwnerCell = master;
        }
        std::set<const TReportCell*> claimed;
        for (const PendingLinks& l : links) {
            for (auto [line, cell] : l.slaves) {
                TReportCell* slave = At(doc, line, cell);
                if (!slave || slave == l.cell || !claimed.insert(slave).second) throw ETemplateFormat("Invalid merge link");
                l.cell->OwnedCells.push_back(slave);
            }
        }
        for (const PendingLinks& l : links) {
            TReportCell* c = l.cell;
            if (!c->OwnedCells.empty() && c->OwnerCell) throw ETemplateFormat("Invalid merge link");
            for (TReportCell* slave : c->OwnedCells)
                if (slave->OwnerCell != c) throw ETemplateFormat("Invalid merge link");
            if (c->OwnerCell && !claimed.count(c)) throw ETemplateFormat("Invalid merge link");
        }
    }
};

void WriteHeader(TStream& s, const TPageHeader& h, bool withZoom) {
    if (withZoom) WriteInteger(s, 100);
    WriteInteger(s, h.PageWidth);
    WriteInteger(s, h.Pageheight);
    WriteInteger(s, h.LeftMarginPx);
    WriteInteger(s, h.TopMarginPx);
    WriteInteger(s, h.RightMarginPx);
    WriteInteger(s, h.BottomMarginPx);
    WriteInteger(s, h.LeftMarginMM);
    WriteInteger(s, h.TopMarginMM);
    WriteInteger(s, h.RightMarginMM);
    WriteInteger(s, h.BottomMarginMM);
    WriteByte(s, h.RepeatHead ? 1 : 0);
    WriteInteger(s, h.RowsPerPage);
    WriteInteger(s, h.TablesPerPage);
}

// Where a cell sits: its line's index and its own index (kept so by the layout passes).
void WriteCellRef(TStream& s, const TReportCell* c) {
    WriteInteger(s, c && c->OwnerLine ? c->OwnerLine->LineIndex : -1);
    WriteInteger(s, c ? c->CellIndex : -1);
}

void WriteLines(TStream& s, const std::vector<TReportLine*>& lines, Layout layout, bool withExpression) {
    WriteInteger(s, static_cast<int32_t>(lines.size()));
    for (const TReportLine* line : lines) WriteInteger(s, line->CellCount());
    const bool file = layout == Layout::File;
    auto text = [&](const AnsiString& t) { WriteString(s, file ? Trimmed(t) : t); };
    for (TReportLine* line : lines) {
        WriteInteger(s, line->LineIndex);
        WriteInteger(s, line->LineHeight);
        WriteInteger(s, line->DragHeight);
        WriteInteger(s, line->LineTop);
        TRect r = line->LineRect;
        if (layout == Layout::Page) line->UpdateLineRect(r);
        WriteRect(s, r);
        for (const TReportCell* c : line->Cells) {
            WriteInteger(s, c->TextInset);
            WriteInteger(s, c->CellIndex);
            WriteInteger(s, c->CellLeft);
            WriteInteger(s, c->CellWidth);
            WriteRect(s, c->CellRect);
            WriteRect(s, c->TextRect);
            WriteInteger(s, c->DragHeight);
            WriteInteger(s, c->RequiredHeight);
            WriteInteger(s, c->MergedHeight);
            for (const Border& b : file ? kFileBorders : kStreamBorders) {
                WriteByte(s, c->*b.visible ? 1 : 0);
                WriteInteger(s, c->*b.width);
                WriteInteger(s, c->*b.style);
            }
            if (layout != Layout::Page) {
                WriteInteger(s, c->NumberFormat);
                WriteByte(s, c->AccountingStyle ? 1 : 0);
            }
            text(c->PicturePath);
            text(c->SymbolPrefix);
            WriteCardinal(s, c->Diagonals);
            WriteCardinal(s, c->TextColor);
            WriteCardinal(s, c->BackColor);
            WriteInteger(s, c->HorzAlign);
            WriteInteger(s, c->VertAlign);
            text(c->CellText);
            WriteLogFont(s, c->CellFont);
            WriteCellRef(s, c->OwnerCell);
            WriteInteger(s, c->OwnedCellCount());
            for (const TReportCell* slave : c->OwnedCells) WriteCellRef(s, slave);
            WriteInteger(s, c->CharSpacing);
            WriteByte(s, c->CellWrap ? 1 : 0);
            if (withExpression) text(c->CellExpression);
        }
    }
}

void WriteExpressions(TStream& s, const std::vector<TExpressInfo>& list) {
    WriteInteger(s, static_cast<int32_t>(list.size()));
    for (const TExpressInfo& e : list) {
        WriteString(s, e.FieldName);
        WriteString(s, e.Expression);
        WriteInteger(s, e.DataType);
    }
}

void ReadExpressions(TStream& s, std::vector<TExpressInfo>& list) {
    const int32_t m = ReadInteger(s);
    if (m < 0 || m > s.Remaining() / 12) throw ETemplateFormat("Invalid expression count");
    for (int32_t i = 0; i < m; ++i) {
        TExpressInfo e;
        ReadString(s, e.FieldName);
        ReadString(s, e.Expression);
        e.DataType = ReadInteger(s);
        list.push_back(std::move(e));
    }
}

uint16_t ReadVersionWord(TStream& s, uint16_t maxVersion) {
    const auto word = static_cast<uint16_t>(ReadInteger(s) & 0xFFFF);
    if (word < kOldestVersion || word > maxVersion) throw ETemplateVersion(word, maxVersion);
    return word;
}

}  // namespace

std::unique_ptr<TemplateDocument> ReadTemplateStream(TStream& s) {
    s.SetPosition(0);
    auto doc = std::make_unique<TemplateDocument>();
    doc->Version = ReadVersionWord(s, kNewestStreamVersion);
    Reader r(s, Layout::Stream, doc->Version);
    r.ReadHeader(doc->Header, true);
    r.ReadLines(*doc);
    TReportSettings& t = doc->Settings;
    t.FixRow = ReadByte(s) != 0;
    t.StartPage = ReadInteger(s);
    t.QuickPrint = ReadByte(s) != 0;
    t.Wrap = ReadByte(s) != 0;
    t.FenDan = ReadInteger(s);
    ReadString(s, t.FenField);
    t.FenMode = ReadInteger(s);
    t.FenBegin = ReadInteger(s);
    t.FenEnd = ReadInteger(s);
    t.OneRow = ReadInteger(s);
    t.UsePos = ReadByte(s) != 0;
    t.OnePage = ReadByte(s) != 0;
    t.OnePageHeight = ReadInteger(s);
    t.OnePageWidth = ReadInteger(s);
    ReadString(s, t.PaperName);
    t.Borientation = ReadInteger(s);
    t.Scale = ReadInteger(s);
    t.EveryAllTotal = ReadByte(s) != 0;
    t.FendanAndOnePager = ReadByte(s) != 0;
    ReadString(s, t.PrinterName);
    t.CanSavePrinterName = ReadByte(s) != 0;
    t.PageWidthMM = ReadInteger(s);
    t.PageHeightMM = ReadInteger(s);
    ReadExpressions(s, doc->Expressions);
    return doc;
}

void WriteTemplateStream(TStream& s, const TemplateView& view, int32_t version) {
    s.SetPosition(0);
    WriteInteger(s, version);
    WriteHeader(s, view.Header, true);
    WriteLines(s, view.Lines, Layout::Stream, (version & 0xFFFF) >= 0xAA62);
    const TReportSettings& t = view.Settings;
    WriteByte(s, t.FixRow);
    WriteInteger(s, t.StartPage);
    WriteByte(s, t.QuickPrint);
    WriteByte(s, t.Wrap);
    WriteInteger(s, t.FenDan);
    WriteString(s, t.FenField);
    WriteInteger(s, t.FenMode);
    WriteInteger(s, t.FenBegin);
    WriteInteger(s, t.FenEnd);
    WriteInteger(s, t.OneRow);
    WriteByte(s, t.UsePos);
    WriteByte(s, t.OnePage);
    WriteInteger(s, t.OnePageHeight);
    WriteInteger(s, t.OnePageWidth);
    WriteString(s, t.PaperName);
    WriteInteger(s, t.Borientation);
    WriteInteger(s, t.Scale);
    WriteByte(s, t.EveryAllTotal);
    WriteByte(s, t.FendanAndOnePager);
    WriteString(s, t.PrinterName);
    WriteByte(s, t.CanSavePrinterName);
    WriteInteger(s, t.PageWidthMM);
    WriteInteger(s, t.PageHeightMM);
    WriteExpressions(s, view.Expressions);
}

std::unique_ptr<TemplateDocument> ReadPageFile(TStream& s, uint16_t maxVersion) {
    s.SetPosition(0);
    auto doc = std::make_unique<TemplateDocument>();
    doc->Version = ReadVersionWord(s, maxVersion);
    Reader r(s, Layout::Page, doc->Version);
    r.ReadHeader(doc->Header, false);
    r.ReadLines(*doc);
    TReportSettings& t = doc->Settings;
    t.FixRow = ReadByte(s) != 0;
    t.StartPage = ReadInteger(s);
    t.Wrap = ReadByte(s) != 0;
    t.OneRow = ReadInteger(s);
    t.OnePage = ReadByte(s) != 0;
    t.OnePageHeight = ReadInteger(s);
    t.OnePageWidth = ReadInteger(s);
    ReadString(s, t.PaperName);
    t.Borientation = ReadInteger(s);
    t.Scale = ReadInteger(s);
    t.FendanAndOnePager = ReadByte(s) != 0;
    ReadString(s, t.PrinterName);
    t.CanSavePrinterName = ReadByte(s) != 0;
    t.PageWidthMM = ReadInteger(s);
    t.PageHeightMM = ReadInteger(s);
    return doc;
}

void WritePageFile(TStream& s, const TemplateView& view) {
    s.SetPosition(0);
    WriteInteger(s, kPageFileVersion);
    WriteHeader(s, view.Header, false);
    WriteLines(s, view.Lines, Layout::Page, false);
    const TReportSettings& t = view.Settings;
    WriteByte(s, t.FixRow);
    WriteInteger(s, t.StartPage);
    WriteByte(s, t.Wrap);
    WriteInteger(s, t.OneRow);
    WriteByte(s, t.OnePage);
    WriteInteger(s, t.OnePageHeight);
    WriteInteger(s, t.OnePageWidth);
    WriteString(s, t.PaperName);
    WriteInteger(s, t.Borientation);
    WriteInteger(s, t.Scale);
    WriteByte(s, t.FendanAndOnePager);
    WriteString(s, t.PrinterName);
    WriteByte(s, t.CanSavePrinterName);
    WriteInteger(s, t.PageWidthMM);
    WriteInteger(s, t.PageHeightMM);
}

std::unique_ptr<TemplateDocument> ReadTemplateFile(TStream& s) {
    s.SetPosition(0);
    uint8_t b[2];
    s.ReadBuffer(b, 2);
    const auto word = static_cast<uint16_t>(b[0] | (b[1] << 8));
    if (word >= kNewestStreamVersion) return ReadTemplateStream(s);
    if (word < kOldestVersion || word > kTemplateFileVersion) throw ETemplateVersion(word, kTemplateFileVersion);
    auto doc = std::make_unique<TemplateDocument>();
    doc->Version = word;
    Reader r(s, Layout::File, word);
    r.ReadHeader(doc->Header, true);
    doc->Header.Zoom = 100;
    r.ReadLines(*doc);
    TReportSettings& t = doc->Settings;
    t.FixRow = ReadByte(s) != 0;
    if (word < kTemplateFileVersion) Skip(s, 10100);
    t.StartPage = ReadInteger(s);
    t.QuickPrint = ReadByte(s) != 0;
    t.Wrap = ReadByte(s) != 0;
    if (word <= 0xAA56) return doc;
    t.FenDan = ReadInteger(s);
    if (word < kTemplateFileVersion) t.FenField = ReadShortString(s);
    Skip(s, 4);
    t.FenMode = ReadInteger(s);
    t.FenBegin = ReadInteger(s);
    t.FenEnd = ReadInteger(s);
    t.OneRow = ReadInteger(s);
    t.UsePos = ReadByte(s) != 0;
    t.OnePage = ReadByte(s) != 0;
    t.OnePageHeight = ReadInteger(s);
    t.OnePageWidth = ReadInteger(s);
    Skip(s, 4);
    t.Borientation = ReadInteger(s);
    t.Scale = ReadInteger(s);
    t.EveryAllTotal = ReadByte(s) != 0;
    t.FendanAndOnePager = ReadByte(s) != 0;
    if (word <= 0xAA61) t.PrinterName = ReadShortString(s);
    else ReadString(s, t.PrinterName);
    t.CanSavePrinterName = ReadByte(s) != 0;
    if (word < kTemplateFileVersion) return doc;
    t.PageWidthMM = ReadInteger(s);
    t.PageHeightMM = ReadInteger(s);
    ReadExpressions(s, doc->Expressions);
    return doc;
}

void WriteTemplateFile(TStream& s, const TemplateView& view) {
    s.SetPosition(0);
    const uint8_t version[2] = {kTemplateFileVersion & 0xFF, kTemplateFileVersion >> 8};
    s.WriteBuffer(version, 2);
    WriteHeader(s, view.Header, true);
    WriteLines(s, view.Lines, Layout::File, true);
    const TReportSettings& t = view.Settings;
    WriteByte(s, t.FixRow);
    WriteInteger(s, t.StartPage);
    WriteByte(s, t.QuickPrint);
    WriteByte(s, t.Wrap);
    WriteInteger(s, t.FenDan);
    WriteInteger(s, 0);  // slot of the split field: no value
    WriteInteger(s, t.FenMode);
    WriteInteger(s, t.FenBegin);
    WriteInteger(s, t.FenEnd);
    WriteInteger(s, t.OneRow);
    WriteByte(s, t.UsePos);
    WriteByte(s, t.OnePage);
    WriteInteger(s, t.OnePageHeight);
    WriteInteger(s, t.OnePageWidth);
    WriteInteger(s, 0);  // slot of the paper name: no value
    WriteInteger(s, t.Borientation);
    WriteInteger(s, t.Scale);
    WriteByte(s, t.EveryAllTotal);
    WriteByte(s, t.FendanAndOnePager);
    WriteString(s, Trimmed(t.PrinterName));
    WriteByte(s, t.CanSavePrinterName);
    WriteInteger(s, t.PageWidthMM);
    WriteInteger(s, t.PageHeightMM);
    WriteExpressions(s, view.Expressions);
}
