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

// One stored setting: its kind, its place in the record, and the versions of the template
// file that hold it. The lists below give each layout's settings in stored order; reading and
// writing both walk them.
struct SettingField {
    enum Kind : uint8_t { Flag, Int, Text, Slot, Gap };
    Kind kind;
    bool TReportSettings::*flag = nullptr;
    int32_t TReportSettings::*number = nullptr;
    AnsiString TReportSettings::*text = nullptr;
    int32_t gapBytes = 0;
    uint16_t since = 0;           // older versions end the settings before this field
    uint16_t goneFrom = 0xFFFF;   // only versions before this hold it; never written
    uint16_t shortBefore = 0;     // a text stored as a short string in versions before this

    SettingField Since(uint16_t v) const { SettingField f = *this; f.since = v; return f; }
    SettingField GoneFrom(uint16_t v) const { SettingField f = *this; f.goneFrom = v; return f; }
    SettingField ShortBefore(uint16_t v) const { SettingField f = *this; f.shortBefore = v; return f; }
};

using S = TReportSettings;
SettingField F(bool S::*m) { return {SettingField::Flag, m}; }
SettingField F(int32_t S::*m) { return {SettingField::Int, nullptr, m}; }
SettingField F(AnsiString S::*m) { return {SettingField::Text, nullptr, nullptr, m}; }
// Four bytes kept for a value that is not stored: written as 0, skipped when read.
SettingField Slot() { return {SettingField::Slot}; }
SettingField Gap(int32_t bytes) { return {SettingField::Gap, nullptr, nullptr, nullptr, bytes}; }

// The page header of every layout (after the zoom, which the page file does not store).
const std::vector<SettingField> kHeaderFields = {
    F(&S::PageWidth), F(&S::Pageheight),
    F(&S::LeftMarginPx), F(&S::TopMarginPx), F(&S::RightMarginPx), F(&S::BottomMarginPx),
    F(&S::LeftMarginMM), F(&S::TopMarginMM), F(&S::RightMarginMM), F(&S::BottomMarginMM),
    F(&S::RepeatHead), F(&S::RowsPerPage), F(&S::TablesPerPage)};

const std::vector<SettingField> kStreamTrailer = {
    F(&S::FixRow), F(&S::StartPage), F(&S::QuickPrint), F(&S::Wrap),
    F(&S::FenDan), F(&S::FenField), F(&S::FenMode), F(&S::FenBegin), F(&S::FenEnd),
    F(&S::OneRow), F(&S::UsePos), F(&S::OnePage), F(&S::OnePageHeight), F(&S::OnePageWidth),
    F(&S::PaperName), F(&S::Borientation), F(&S::Scale), F(&S::EveryAllTotal), F(&S::FendanAndOnePager),
    F(&S::PrinterName), F(&S::CanSavePrinterName), F(&S::PageWidthMM), F(&S::PageHeightMM)};

const std::vector<SettingField> kPageTrailer = {
    F(&S::FixRow), F(&S::StartPage), F(&S::Wrap), F(&S::OneRow),
    F(&S::OnePage), F(&S::OnePageHeight), F(&S::OnePageWidth),
    F(&S::PaperName), F(&S::Borientation), F(&S::Scale), F(&S::FendanAndOnePager),
    F(&S::PrinterName), F(&S::CanSavePrinterName), F(&S::PageWidthMM), F(&S::PageHeightMM)};

// The template file: older versions carry a 10100-byte gap and short strings, and end early.
const std::vector<SettingField> kFileTrailer = {
    F(&S::FixRow), Gap(10100).GoneFrom(kTemplateFileVersion),
    F(&S::StartPage), F(&S::QuickPrint), F(&S::Wrap),
    F(&S::FenDan).Since(0xAA57), F(&S::FenField).GoneFrom(kTemplateFileVersion).ShortBefore(kTemplateFileVersion),
    Slot(),  // the split field
    F(&S::FenMode), F(&S::FenBegin), F(&S::FenEnd), F(&S::OneRow),
    F(&S::UsePos), F(&S::OnePage), F(&S::OnePageHeight), F(&S::OnePageWidth),
    Slot(),  // the paper name
    F(&S::Borientation), F(&S::Scale), F(&S::EveryAllTotal), F(&S::FendanAndOnePager),
    F(&S::PrinterName).ShortBefore(0xAA62), F(&S::CanSavePrinterName),
    F(&S::PageWidthMM).Since(kTemplateFileVersion), F(&S::PageHeightMM)};

// Reads the fields a version holds; false when the version ends before the list does.
bool ReadSettings(TStream& s, const std::vector<SettingField>& fields, TReportSettings& t, uint16_t version) {
    for (const SettingField& f : fields) {
        if (version < f.since) return false;
        if (version >= f.goneFrom) continue;
        switch (f.kind) {
            case SettingField::Flag: t.*f.flag = ReadByte(s) != 0; break;
            case SettingField::Int: t.*f.number = ReadInteger(s); break;
            case SettingField::Text:
                if (version < f.shortBefore) t.*f.text = ReadShortString(s);
                else ReadString(s, t.*f.text);
                break;
            case SettingField::Slot: Skip(s, 4); break;
            case SettingField::Gap: Skip(s, f.gapBytes); break;
        }
    }
    return true;
}

// Writes the fields of the newest version; the template file stores its texts trimmed.
void WriteSettings(TStream& s, const std::vector<SettingField>& fields, const TReportSettings& t, bool trimTexts) {
    for (const SettingField& f : fields) {
        if (f.goneFrom != 0xFFFF) continue;
        switch (f.kind) {
            case SettingField::Flag: WriteByte(s, t.*f.flag ? 1 : 0); break;
            case SettingField::Int: WriteInteger(s, t.*f.number); break;
            case SettingField::Text: WriteString(s, trimTexts ? Trimmed(t.*f.text) : t.*f.text); break;
            case SettingField::Slot: WriteInteger(s, 0); break;
            case SettingField::Gap: break;
        }
    }
}

void CopySettings(const std::vector<SettingField>& fields, const TReportSettings& from, TReportSettings& to) {
    for (const SettingField& f : fields) {
        if (f.flag) to.*f.flag = from.*f.flag;
        if (f.number) to.*f.number = from.*f.number;
        if (f.text) to.*f.text = from.*f.text;
    }
}

// Merge links as read: positions, resolved after every cell exists.
struct PendingLinks {
    TReportCell* cell;
    int32_t masterLine, masterCell;
    std::vector<std::pair<int32_t, int32_t>> slaves;
};

class Reader {
public:
    Reader(TStream& s, Layout layout, uint16_t version) : s_(s), layout_(layout), version_(version) {}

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
                line->Cells.push_back(std::move(cell));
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
            // A page keeps the height its build measured for a cell outside merged blocks when
            // the rules change nothing: measuring again would give the same.
            const bool merged = links.masterLine >= 0 || !links.slaves.empty();
            if (!(layout_ == Layout::Page && !merged && inset == c.TextInset && width == c.CellWidth)) c.CalcMinHeight();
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
    doc->Zoom = ReadInteger(s);
    ReadSettings(s, kHeaderFields, doc->Settings, doc->Version);
    r.ReadLines(*doc);
    ReadSettings(s, kStreamTrailer, doc->Settings, doc->Version);
    ReadExpressions(s, doc->Expressions);
    return doc;
}

void WriteTemplateStream(TStream& s, const TemplateView& view, int32_t version) {
    s.SetPosition(0);
    WriteInteger(s, version);
    WriteInteger(s, 100);  // zoom
    WriteSettings(s, kHeaderFields, view.Settings, false);
    WriteLines(s, view.Lines, Layout::Stream, (version & 0xFFFF) >= 0xAA62);
    WriteSettings(s, kStreamTrailer, view.Settings, false);
    WriteExpressions(s, view.Expressions);
}

std::unique_ptr<TemplateDocument> ReadPageFile(TStream& s, uint16_t maxVersion) {
    s.SetPosition(0);
    auto doc = std::make_unique<TemplateDocument>();
    doc->Version = ReadVersionWord(s, maxVersion);
    Reader r(s, Layout::Page, doc->Version);
    ReadSettings(s, kHeaderFields, doc->Settings, doc->Version);
    r.ReadLines(*doc);
    ReadSettings(s, kPageTrailer, doc->Settings, doc->Version);
    return doc;
}

void WritePageFile(TStream& s, const TemplateView& view) {
    s.SetPosition(0);
    WriteInteger(s, kPageFileVersion);
    WriteSettings(s, kHeaderFields, view.Settings, false);
    WriteLines(s, view.Lines, Layout::Page, false);
    WriteSettings(s, kPageTrailer, view.Settings, false);
}

void CopyPageFileSettings(const TReportSettings& from, TReportSettings& to) {
    CopySettings(kHeaderFields, from, to);
    CopySettings(kPageTrailer, from, to);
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
    ReadInteger(s);  // the zoom: a template file opens at 100
    ReadSettings(s, kHeaderFields, doc->Settings, word);
    r.ReadLines(*doc);
    if (!ReadSettings(s, kFileTrailer, doc->Settings, word)) return doc;
    ReadExpressions(s, doc->Expressions);
    return doc;
}

void WriteTemplateFile(TStream& s, const TemplateView& view) {
    s.SetPosition(0);
    const uint8_t version[2] = {kTemplateFileVersion & 0xFF, kTemplateFileVersion >> 8};
    s.WriteBuffer(version, 2);
    WriteInteger(s, 100);  // zoom
    WriteSettings(s, kHeaderFields, view.Settings, false);
    WriteLines(s, view.Lines, Layout::File, true);
    WriteSettings(s, kFileTrailer, view.Settings, true);
    WriteExpressions(s, view.Expressions);
}
