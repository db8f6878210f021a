/*
 * Reads and writes report templates in three binary layouts: the template stream, the page file
 * and the template file. Writers gather all bytes in a ByteSink and hand them to the target stream
 * in one step at the end. Readers wrap the stream in a ByteSource that reads in place and checks
 * every read and every count against the bytes left, raising EReadError or ETemplateFormat before
 * any large allocation. Each layout follows the same order: a version word, a zoom (stream and
 * file only), the header settings, line and cell records, the trailer settings and, for stream and
 * file, the expression list. Settings come from SettingField lists that reader and writer both
 * walk. Cell fields depend on layout and version, and merge links are read as positions and
 * resolved only after every cell exists.
 */
#include "engine/formats/TemplateFormat.h"

#include <algorithm>
#include <cstring>
#include <set>

#include <cstdio>

// ---- Primitives ----

namespace {

// Bytes gathered in memory and handed to the target stream in one write.
class ByteSink {
public:
    // Inline so that a fixed-size field is one store and a bound check.
    [[gnu::always_inline]] void WriteBuffer(const void* buffer, int64_t count) {
        const auto n = static_cast<size_t>(count);
        uint8_t* at = at_;
        // Grow may move the vector, so the write point comes from its return value and not from
        // the old at_.
        if (static_cast<size_t>(end_ - at) < n) at = Grow(n);
        std::memcpy(at, buffer, n);
        at_ = at + n;
    }
    // Hands the bytes over; an empty memory stream takes them as they are instead of a copy.
    void WriteTo(TStream& s) {
        const size_t used = Used();
        auto* memory = dynamic_cast<TMemoryStream*>(&s);
        if (memory && memory->Size() == 0) {
            // The vector is cut to the used length and moved into the memory stream, and the
            // position is put at the end as a write would leave it, so no bytes are copied.
            bytes_.resize(used);
            *memory = TMemoryStream(std::move(bytes_));
            memory->SetPosition(static_cast<int64_t>(used));
        } else {
            // Any other stream, or a memory stream that already holds bytes, gets one copy at its
            // current position.
            s.WriteBuffer(bytes_.data(), static_cast<int64_t>(used));
        }
        // The sink is emptied, so a second WriteTo writes nothing and later writes start a fresh
        // buffer.
        bytes_ = {};
        at_ = end_ = nullptr;
    }

private:
    // at_ stays null until the first Grow, hence the empty check; after that the used count is the
    // distance from the start of the vector.
    size_t Used() const { return bytes_.empty() ? 0 : static_cast<size_t>(at_ - bytes_.data()); }
    // Room for n more bytes; where they go.
    uint8_t* Grow(size_t n) {
        const size_t used = Used();
        // Doubling keeps appends amortised, with a size of at least used + n and at least 4096.
        // Example: the first 4-byte write grows an empty buffer to 4096; a 4-byte write with 4096
        // used gives max(8192, 4100) = 8192.
        bytes_.resize(std::max(bytes_.size() * 2, std::max<size_t>(used + n, 4096)));
        at_ = bytes_.data() + used;
        end_ = bytes_.data() + bytes_.size();
        return at_;
    }

    std::vector<uint8_t> bytes_;  // written from the start up to at_
    // end_ marks the end of the vector, not of the used bytes; at_ and end_ are both null until
    // the first Grow.
    uint8_t* at_ = nullptr;
    uint8_t* end_ = nullptr;
};

template <class Out>
[[gnu::always_inline]] inline void PutByte(Out& s, uint8_t value) { s.WriteBuffer(&value, 1); }

// Inlined: a page file is mostly these fields.
template <class Out>
[[gnu::always_inline]] inline void PutInteger(Out& s, int32_t value) {
    // Little-endian whatever the host, lowest byte first. Example: 0x01020304 is stored as 04 03
    // 02 01.
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24)};
    s.WriteBuffer(b, 4);
}

// The same four bytes as PutInteger; only the signedness of the value differs.
template <class Out>
[[gnu::always_inline]] inline void PutCardinal(Out& s, uint32_t value) { PutInteger(s, static_cast<int32_t>(value)); }

template <class Out>
[[gnu::always_inline]] inline void PutRect(Out& s, const TRect& r) {
    // Left, Top, Right, Bottom, 16 bytes in all, in the order GetRect reads them back.
    PutInteger(s, r.Left);
    PutInteger(s, r.Top);
    PutInteger(s, r.Right);
    PutInteger(s, r.Bottom);
}

template <class Out>
void PutLogFont(Out& s, const LOGFONT& font) {
    // 60 bytes in all: five 4-byte integers, eight single bytes, then 32 bytes of face name, field
    // for field as GetLogFont reads them.
    PutInteger(s, font.lfHeight);
    PutInteger(s, font.lfWidth);
    PutInteger(s, font.lfEscapement);
    PutInteger(s, font.lfOrientation);
    PutInteger(s, font.lfWeight);
    const uint8_t bytes[8] = {font.lfItalic,       font.lfUnderline,      font.lfStrikeOut, font.lfCharSet,
                              font.lfOutPrecision, font.lfClipPrecision,  font.lfQuality,   font.lfPitchAndFamily};
    s.WriteBuffer(bytes, 8);
    // Exactly 32 bytes of the face name go out, terminator and whatever follows it included.
    s.WriteBuffer(font.lfFaceName, 32);
}

template <class Out>
[[gnu::always_inline]] inline void PutString(Out& s, const AnsiString& text) {
    // A 4-byte length, then the bytes with no terminator; an empty text is just four zero bytes.
    PutInteger(s, static_cast<int32_t>(text.size()));
    if (!text.empty()) s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// The bytes of a stream from its position on, read in place (a memory stream's own bytes, any
// other stream's copied once); the stream's position follows what was read.
class ByteSource {
public:
    // start_ is the stream position at construction, and every offset in the source counts from
    // there.
    explicit ByteSource(TStream& s) : stream_(s), start_(s.Position()) {
        const int64_t size = s.Size();
        // A position past the end gives zero bytes rather than a negative count.
        const int64_t count = std::max<int64_t>(0, size - start_);
        if (auto* memory = dynamic_cast<TMemoryStream*>(&s)) {
            // A memory stream is read through its own buffer, so that stream must not be changed
            // while the source lives.
            begin_ = count > 0 ? memory->Memory() + start_ : nullptr;
        } else {
            // Other streams copy the rest of their bytes once; this read moves their position,
            // which the destructor sets again.
            own_.resize(static_cast<size_t>(count));
            s.ReadBuffer(own_.data(), count);
            begin_ = own_.data();
        }
        at_ = begin_;
        end_ = begin_ + count;
    }
    // The stream ends up just after the last byte consumed, also when a read throws and the source
    // unwinds.
    ~ByteSource() { stream_.SetPosition(start_ + (at_ - begin_)); }
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    [[gnu::always_inline]] void ReadBuffer(void* buffer, int64_t count) {
        // A read past the end raises EReadError before anything is copied, so memcpy never goes
        // beyond end_.
        if (count < 0 || count > end_ - at_) throw EReadError(StreamReadErrorText());
        if (count > 0) std::memcpy(buffer, at_, static_cast<size_t>(count));
        at_ += count;
    }
    // Remaining is what the count checks in this file divide by before they allocate.
    int64_t Remaining() const { return end_ - at_; }
    // Moves within the bytes; only forward moves the caller has checked against Remaining.
    void Seek(int64_t count, TSeekOrigin) { at_ += std::min(count, Remaining()); }

private:
    TStream& stream_;
    int64_t start_;
    std::vector<uint8_t> own_;
    const uint8_t* begin_ = nullptr;
    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
};

template <class In>
[[gnu::always_inline]] inline uint8_t GetByte(In& s) {
    uint8_t b;
    s.ReadBuffer(&b, 1);
    return b;
}

template <class In>
[[gnu::always_inline]] inline int32_t GetInteger(In& s) {
    uint8_t b[4];
    s.ReadBuffer(b, 4);
    // The bytes are joined as unsigned before the cast, so FF FF FF FF reads as -1 without any
    // signed shift.
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

template <class In>
[[gnu::always_inline]] inline uint32_t GetCardinal(In& s) { return static_cast<uint32_t>(GetInteger(s)); }

template <class In>
[[gnu::always_inline]] inline void GetRect(In& s, TRect& r) {
    r.Left = GetInteger(s);
    r.Top = GetInteger(s);
    r.Right = GetInteger(s);
    r.Bottom = GetInteger(s);
}

template <class In>
void GetLogFont(In& s, LOGFONT& font) {
    font.lfHeight = GetInteger(s);
    font.lfWidth = GetInteger(s);
    font.lfEscapement = GetInteger(s);
    font.lfOrientation = GetInteger(s);
    font.lfWeight = GetInteger(s);
    // The eight single-byte fields come as one block of 8, in PutLogFont's order.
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

template <class In>
void GetString(In& s, AnsiString& text) {
    text.clear();
    // A zero or negative length gives an empty text; a length above the bytes left raises before
    // resize, so a bad length cannot force a large allocation.
    int32_t count = GetInteger(s);
    if (count <= 0) return;
    if (count > s.Remaining()) throw EReadError(StreamReadErrorText());
    text.resize(static_cast<size_t>(count));
    s.ReadBuffer(text.data(), count);
}

}  // namespace

// Non-template entry points that apply the same primitives straight to a TStream, one stream call
// per write or read.
void WriteByte(TStream& s, uint8_t value) { PutByte(s, value); }
void WriteInteger(TStream& s, int32_t value) { PutInteger(s, value); }
void WriteCardinal(TStream& s, uint32_t value) { PutCardinal(s, value); }
void WriteRect(TStream& s, const TRect& r) { PutRect(s, r); }
void WriteLogFont(TStream& s, const LOGFONT& font) { PutLogFont(s, font); }
void WriteString(TStream& s, const AnsiString& text) { PutString(s, text); }
uint8_t ReadByte(TStream& s) { return GetByte(s); }
int32_t ReadInteger(TStream& s) { return GetInteger(s); }
uint32_t ReadCardinal(TStream& s) { return GetCardinal(s); }
void ReadRect(TStream& s, TRect& r) { GetRect(s, r); }
void ReadLogFont(TStream& s, LOGFONT& font) { GetLogFont(s, font); }
void ReadString(TStream& s, AnsiString& text) { GetString(s, text); }

AnsiString VersionMessage(uint16_t found, uint16_t required) {
    // The numbers appear in lower-case hexadecimal without prefix.
    char f[8], r[8];
    // Example: found 0xAA57 and required 0xAA62 give the texts aa57 and aa62; eight bytes hold the
    // at most four digits of a 16-bit value plus the terminator.
    std::snprintf(f, sizeof f, "%x", found);
    std::snprintf(r, sizeof r, "%x", required);
    // The message is the two G texts, the found number after the first and the required number
    // after the second.
    return G("错误的文件格式,你所用的文件格式是:") + f + G(",程序要求的文件格式是:") + r;
}

AnsiString TemplateFailureText(const std::exception& e) {
    // Only format and read errors get the prefix; any other exception's message is returned as it
    // is.
    if (dynamic_cast<const ETemplateFormat*>(&e) || dynamic_cast<const EReadError*>(&e))
        return G("模板数据已损坏：") + e.what();
    return e.what();
}

namespace {

// Stream is the template stream, Page the page file, File the template file; the layout picks
// border order, which cell fields exist and whether stored sizes are kept.
enum class Layout { Stream, Page, File };

// Bytes a cell record takes at the least (the oldest template file: no number format, picture,
// symbol, spacing, wrap or expression; empty text; no slaves); used to refuse counts that the
// remaining bytes cannot hold before anything is allocated.
constexpr int64_t kMinCellBytes = 16 + 32 + 12 + 36 + 12 + 8 + 4 + 60 + 12;
// A line record is LineIndex, LineHeight, DragHeight and LineTop plus a 16-byte rect, 32 bytes in
// all.
constexpr int64_t kLineRecordBytes = 32;

// A short string: one length byte, then 255 bytes.
template <class In>
AnsiString ReadShortString(In& s) {
    // Always consumes 256 bytes whatever the length byte says: a length byte of 3 takes bytes 1 to
    // 3 and passes over the other 252.
    uint8_t buffer[256];
    s.ReadBuffer(buffer, 256);
    return AnsiString(reinterpret_cast<char*>(buffer + 1), buffer[0]);
}

template <class In>
void Skip(In& s, int64_t count) {
    // Checked here because Seek clamps without raising, while a skip past the end must fail like a
    // short read.
    if (count > s.Remaining()) throw EReadError(StreamReadErrorText());
    s.Seek(count, TSeekOrigin::soCurrent);
}

// Trimmed: without leading and trailing characters of codes 0 to 32.
AnsiString Trimmed(const AnsiString& text) {
    // Example: a space, "ab" and a tab give "ab"; a text of only spaces or control codes gives an
    // empty text.
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return text.substr(b, e - b);
}

// Member pointers let one loop read or write the four borders in either order; each border is a
// visible byte, then width and style integers, 9 bytes.
struct Border {
    bool TReportCell::*visible;
    int32_t TReportCell::*width;
    int32_t TReportCell::*style;
};
constexpr Border kTop{&TReportCell::TopLine, &TReportCell::TopLineWidth, &TReportCell::TopLineStyle};
constexpr Border kLeft{&TReportCell::LeftLine, &TReportCell::LeftLineWidth, &TReportCell::LeftLineStyle};
constexpr Border kRight{&TReportCell::RightLine, &TReportCell::RightLineWidth, &TReportCell::RightLineStyle};
constexpr Border kBottom{&TReportCell::BottomLine, &TReportCell::BottomLineWidth, &TReportCell::BottomLineStyle};
// The stream and page layouts store top, left, right, bottom, while the template file stores left
// first; reader and writer choose the array by the same layout test.
constexpr Border kStreamBorders[4] = {kTop, kLeft, kRight, kBottom};
constexpr Border kFileBorders[4] = {kLeft, kTop, kRight, kBottom};

// One stored setting: its kind, its place in the record, and the versions of the template
// file that hold it. The lists below give each layout's settings in stored order; reading and
// writing both walk them.
struct SettingField {
    // Flag is one byte, Int four, Text a length-prefixed or short string, Slot four unused bytes,
    // Gap gapBytes unused bytes.
    enum Kind : uint8_t { Flag, Int, Text, Slot, Gap };
    Kind kind;
    bool TReportSettings::*flag = nullptr;
    int32_t TReportSettings::*number = nullptr;
    AnsiString TReportSettings::*text = nullptr;
    int32_t gapBytes = 0;
    uint16_t since = 0;           // older versions end the settings before this field
    uint16_t goneFrom = 0xFFFF;   // only versions before this hold it; never written
    uint16_t shortBefore = 0;     // a text stored as a short string in versions before this

    // Each modifier returns a changed copy, so a field is declared and given its versions in one
    // expression in the lists below.
    SettingField Since(uint16_t v) const { SettingField f = *this; f.since = v; return f; }
    SettingField GoneFrom(uint16_t v) const { SettingField f = *this; f.goneFrom = v; return f; }
    SettingField ShortBefore(uint16_t v) const { SettingField f = *this; f.shortBefore = v; return f; }
};

using S = TReportSettings;
// Aggregate order is kind, flag, number, text, gapBytes; each overload fills only the member
// pointer for its own type, which is how CopySettings tells the kinds apart.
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

// No field here has since or goneFrom, so every accepted stream version reads this trailer in
// full.
const std::vector<SettingField> kStreamTrailer = {
    F(&S::FixRow), F(&S::StartPage), F(&S::QuickPrint), F(&S::Wrap),
    F(&S::FenDan), F(&S::FenField), F(&S::FenMode), F(&S::FenBegin), F(&S::FenEnd),
    F(&S::OneRow), F(&S::UsePos), F(&S::OnePage), F(&S::OnePageHeight), F(&S::OnePageWidth),
    F(&S::PaperName), F(&S::Borientation), F(&S::Scale), F(&S::EveryAllTotal), F(&S::FendanAndOnePager),
    F(&S::PrinterName), F(&S::CanSavePrinterName), F(&S::PageWidthMM), F(&S::PageHeightMM)};

// A subset of the stream trailer; CopyPageFileSettings copies exactly the fields of kHeaderFields
// and of this list.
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
template <class In>
bool ReadSettings(In& s, const std::vector<SettingField>& fields, TReportSettings& t, uint16_t version) {
    for (const SettingField& f : fields) {
        // since ends the whole list: the version stops before this field and so before every later
        // one. Example: a file at 0xAA56 reaches FenDan, since 0xAA57, and returns false, leaving
        // later settings as they were.
        if (version < f.since) return false;
        // goneFrom skips only this one field; the fields after it are still read.
        if (version >= f.goneFrom) continue;
        switch (f.kind) {
            case SettingField::Flag: t.*f.flag = GetByte(s) != 0; break;
            case SettingField::Int: t.*f.number = GetInteger(s); break;
            case SettingField::Text:
                // Versions before shortBefore hold the 256-byte short form.
                if (version < f.shortBefore) t.*f.text = ReadShortString(s);
                else GetString(s, t.*f.text);
                break;
            // Slot and Gap consume bytes without storing them, and Skip raises if those bytes are
            // not there.
            case SettingField::Slot: Skip(s, 4); break;
            case SettingField::Gap: Skip(s, f.gapBytes); break;
        }
    }
    return true;
}

// Writes the fields of the newest version; the template file stores its texts trimmed.
template <class Out>
void WriteSettings(Out& s, const std::vector<SettingField>& fields, const TReportSettings& t, bool trimTexts) {
    for (const SettingField& f : fields) {
        // Fields with goneFrom belong only to older versions, so the newest layout never writes
        // them; Gap writes nothing for the same reason.
        if (f.goneFrom != 0xFFFF) continue;
        switch (f.kind) {
            case SettingField::Flag: PutByte(s, t.*f.flag ? 1 : 0); break;
            case SettingField::Int: PutInteger(s, t.*f.number); break;
            case SettingField::Text:
                if (trimTexts) PutString(s, Trimmed(t.*f.text));
                else PutString(s, t.*f.text);
                break;
            // The zero keeps the record at the width that readers skip.
            case SettingField::Slot: PutInteger(s, 0); break;
            case SettingField::Gap: break;
        }
    }
}

void CopySettings(const std::vector<SettingField>& fields, const TReportSettings& from, TReportSettings& to) {
    for (const SettingField& f : fields) {
        // Slot and Gap have no member pointer and are passed over; every other field copies its
        // one member.
        if (f.flag) to.*f.flag = from.*f.flag;
        if (f.number) to.*f.number = from.*f.number;
        if (f.text) to.*f.text = from.*f.text;
    }
}

// Merge links as read: positions, resolved after every cell exists.
struct PendingLinks {
    // cell is the cell whose record was read; the master position is -1,-1 when it has none, as
    // WriteCellRef writes it.
    TReportCell* cell;
    int32_t masterLine, masterCell;
    std::vector<std::pair<int32_t, int32_t>> slaves;
};

template <class In>
class Reader {
public:
    Reader(In& s, Layout layout, uint16_t version) : s_(s), layout_(layout), version_(version) {}

    // Reads the line count, cell counts, line and cell records; resolves and checks the links.
    void ReadLines(TemplateDocument& doc) {
        const int32_t n = GetInteger(s_);
        // Each line needs its 4-byte count plus a 32-byte record, so a count above Remaining/36 is
        // refused before the vector is made. Example: 3600 bytes left admit at most 100 lines.
        if (n < 0 || n > s_.Remaining() / (4 + kLineRecordBytes)) throw ETemplateFormat("Invalid line count");
        std::vector<int32_t> counts(static_cast<size_t>(n));
        int64_t cells = 0;
        for (int32_t& c : counts) {
            c = GetInteger(s_);
            if (c == 0) c = 1;  // a line has at least one cell, and each cell its record
            cells += c;
            // The running total must stay within Remaining/192, the value of kMinCellBytes; a
            // negative count fails the same test once added. Example: 19200 bytes left admit at
            // most 100 cells across all lines.
            if (c < 0 || cells > s_.Remaining() / kMinCellBytes) throw ETemplateFormat("Invalid cell count");
        }
        for (int32_t c : counts) {
            auto line = std::make_unique<TReportLine>();
            // Cells are made bare (CreateLine would measure each one); their records set them.
            for (int32_t i = 0; i < c; ++i) {
                auto cell = std::make_unique<TReportCell>();
                cell->SetOwnerLine(line.get());
                // CellIndex is only a placeholder until the cell's record overwrites it.
                cell->CellIndex = i;
                line->Cells.push_back(std::move(cell));
            }
            doc.Lines.push_back(std::move(line));
        }
        // Links are gathered in reading order and resolved only after every record is read,
        // because a master may name a cell further on.
        std::vector<PendingLinks> links;
        for (auto& line : doc.Lines) {
            line->LineIndex = GetInteger(s_);
            line->LineHeight = GetInteger(s_);
            line->DragHeight = GetInteger(s_);
            line->LineTop = GetInteger(s_);
            GetRect(s_, line->LineRect);
            // Each line record is followed at once by the records of its cells.
            for (TReportCell* cell : line->Cells) links.push_back(ReadCell(*cell));
        }
        Resolve(doc, links);
    }

    In& s_;
    Layout layout_;
    uint16_t version_;

private:
    PendingLinks ReadCell(TReportCell& c) {
        // The template file keeps the stored inset and width; the other layouts apply the setters'
        // rules below.
        const bool raw = layout_ == Layout::File;
        int32_t inset = GetInteger(s_);
        c.CellIndex = GetInteger(s_);
        c.CellLeft = GetInteger(s_);
        int32_t width = GetInteger(s_);
        GetRect(s_, c.CellRect);
        GetRect(s_, c.TextRect);
        c.DragHeight = GetInteger(s_);
        c.RequiredHeight = GetInteger(s_);
        c.MergedHeight = GetInteger(s_);
        for (const Border& b : layout_ == Layout::File ? kFileBorders : kStreamBorders) {
            c.*b.visible = GetByte(s_) != 0;
            c.*b.width = GetInteger(s_);
            c.*b.style = GetInteger(s_);
        }
        // Number format: always in the stream; in the template file from 0xAA56, followed by 4
        // unused bytes up to 0xAA5F, 8 at 0xAA60 and 0xAA61 and none from 0xAA62; never in the
        // page file.
        if (layout_ == Layout::Stream) {
            c.NumberFormat = GetInteger(s_);
            c.AccountingStyle = GetByte(s_) != 0;
        } else if (layout_ == Layout::File && version_ >= 0xAA56) {
            c.NumberFormat = GetInteger(s_);
            Skip(s_, version_ >= 0xAA62 ? 0 : version_ >= 0xAA60 ? 8 : 4);
            c.AccountingStyle = GetByte(s_) != 0;
        }
        // Picture and symbol: length-prefixed in the stream and page layouts and in files from
        // 0xAA61, 256-byte short strings in files from 0xAA57 to 0xAA60, absent before that.
        if (layout_ != Layout::File || version_ >= 0xAA61) {
            GetString(s_, c.PicturePath);
            GetString(s_, c.SymbolPrefix);
        } else if (version_ >= 0xAA57) {
            c.PicturePath = ReadShortString(s_);
            c.SymbolPrefix = ReadShortString(s_);
        }
        c.Diagonals = GetCardinal(s_);
        c.TextColor = GetCardinal(s_);
        c.BackColor = GetCardinal(s_);
        c.HorzAlign = GetInteger(s_);
        c.VertAlign = GetInteger(s_);
        GetString(s_, c.CellText);
        GetLogFont(s_, c.CellFont);
        // A braced initialiser evaluates left to right, so the master line is read before the
        // master cell.
        PendingLinks links{&c, GetInteger(s_), GetInteger(s_), {}};
        const int32_t slaves = GetInteger(s_);
        // Each slave takes two integers, so more than Remaining/8 cannot fit and is refused before
        // the loop.
        if (slaves < 0 || slaves > s_.Remaining() / 8) throw ETemplateFormat("Invalid slave count");
        for (int32_t i = 0; i < slaves; ++i) {
            int32_t line = GetInteger(s_);
            int32_t cell = GetInteger(s_);
            links.slaves.push_back({line, cell});
        }
        // Spacing and wrap follow the same version rule as the picture path.
        if (layout_ != Layout::File || version_ >= 0xAA61) {
            c.CharSpacing = GetInteger(s_);
            c.CellWrap = GetByte(s_) != 0;
        }
        // Only streams and files from 0xAA62 carry the expression text; page files never do, and
        // WritePageFile writes none.
        const bool hasExpression = (layout_ == Layout::Stream && version_ >= 0xAA62) ||
                                   (layout_ == Layout::File && version_ >= 0xAA62);
        if (hasExpression) GetString(s_, c.CellExpression);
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
            // CalcCellRect runs in every non-raw case, also when the measured height is kept.
            c.CalcCellRect();
        }
        return links;
    }

    // Null for any position outside the lines or their cells, including the -1 of an absent link.
    static TReportCell* At(TemplateDocument& doc, int32_t line, int32_t cell) {
        if (line < 0 || line >= static_cast<int32_t>(doc.Lines.size())) return nullptr;
        auto& cells = doc.Lines[static_cast<size_t>(line)]->Cells;
        if (cell < 0 || cell >= static_cast<int32_t>(cells.size())) return nullptr;
        return cells[static_cast<size_t>(cell)];
    }

    // Links name positions; a merged block is one master and slaves that it alone lists and that
    // name it back. Anything else is refused whole.
    void Resolve(TemplateDocument& doc, const std::vector<PendingLinks>& links) {
        // First pass: a master position must name an existing cell other than the cell itself.
        for (const PendingLinks& l : links) {
            if (l.masterLine < 0 || l.masterCell < 0) continue;
            TReportCell* master = At(doc, l.masterLine, l.masterCell);
            if (!master || master == l.cell) throw ETemplateFormat("Invalid merge link");
            l.cell->OwnerCell = master;
        }
        // Second pass: each slave must exist, differ from the cell listing it and be listed only
        // once across all cells; claimed records that.
        std::set<const TReportCell*> claimed;
        for (const PendingLinks& l : links) {
            for (auto [line, cell] : l.slaves) {
                TReportCell* slave = At(doc, line, cell);
                if (!slave || slave == l.cell || !claimed.insert(slave).second) throw ETemplateFormat("Invalid merge link");
                l.cell->OwnedCells.push_back(slave);
            }
        }
        // Third pass: a master cannot itself have a master, each slave must name its lister back,
        // and a cell naming a master must be claimed by some list. Example: A lists B while B
        // names C, so A's check refuses the file.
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
template <class Out>
[[gnu::always_inline]] inline void WriteCellRef(Out& s, const TReportCell* c) {
    // A null cell writes -1,-1, which Resolve reads as no link; a cell without an owner line
    // writes line -1.
    PutInteger(s, c && c->OwnerLine ? c->OwnerLine->LineIndex : -1);
    PutInteger(s, c ? c->CellIndex : -1);
}

template <class Out>
void WriteLines(Out& s, const std::vector<TReportLine*>& lines, Layout layout, bool withExpression) {
    // All counts come before any record, because the reader sizes every line from them before
    // reading records.
    PutInteger(s, static_cast<int32_t>(lines.size()));
    for (const TReportLine* line : lines) PutInteger(s, line->CellCount());
    const bool file = layout == Layout::File;
    auto text = [&](const AnsiString& t) {  // no copy of the text when it is written as it is
        if (file) PutString(s, Trimmed(t));
        else PutString(s, t);
    };
    for (TReportLine* line : lines) {
        PutInteger(s, line->LineIndex);
        PutInteger(s, line->LineHeight);
        PutInteger(s, line->DragHeight);
        PutInteger(s, line->LineTop);
        TRect r = line->LineRect;
        // Page files store the rect as UpdateLineRect gives it; the other layouts store LineRect.
        if (layout == Layout::Page) line->UpdateLineRect(r);
        PutRect(s, r);
        for (const TReportCell* c : line->Cells) {
            PutInteger(s, c->TextInset);
            PutInteger(s, c->CellIndex);
            PutInteger(s, c->CellLeft);
            PutInteger(s, c->CellWidth);
            PutRect(s, c->CellRect);
            PutRect(s, c->TextRect);
            PutInteger(s, c->DragHeight);
            PutInteger(s, c->RequiredHeight);
            PutInteger(s, c->MergedHeight);
            for (const Border& b : file ? kFileBorders : kStreamBorders) {
                PutByte(s, c->*b.visible ? 1 : 0);
                PutInteger(s, c->*b.width);
                PutInteger(s, c->*b.style);
            }
            // The page layout stores no number format or accounting flag, matching ReadCell.
            if (layout != Layout::Page) {
                PutInteger(s, c->NumberFormat);
                PutByte(s, c->AccountingStyle ? 1 : 0);
            }
            text(c->PicturePath);
            text(c->SymbolPrefix);
            PutCardinal(s, c->Diagonals);
            PutCardinal(s, c->TextColor);
            PutCardinal(s, c->BackColor);
            PutInteger(s, c->HorzAlign);
            PutInteger(s, c->VertAlign);
            text(c->CellText);
            PutLogFont(s, c->CellFont);
            // Master position, then slave count and slave positions, which ReadCell keeps as
            // PendingLinks for Resolve.
            WriteCellRef(s, c->OwnerCell);
            PutInteger(s, c->OwnedCellCount());
            for (const TReportCell* slave : c->OwnedCells) WriteCellRef(s, slave);
            PutInteger(s, c->CharSpacing);
            PutByte(s, c->CellWrap ? 1 : 0);
            if (withExpression) text(c->CellExpression);
        }
    }
}

template <class Out>
void WriteExpressions(Out& s, const std::vector<TExpressInfo>& list) {
    // Each entry is two length-prefixed strings and a 4-byte type, at least 12 bytes, which the
    // bound in ReadExpressions relies on.
    PutInteger(s, static_cast<int32_t>(list.size()));
    for (const TExpressInfo& e : list) {
        PutString(s, e.FieldName);
        PutString(s, e.Expression);
        PutInteger(s, e.DataType);
    }
}

template <class In>
void ReadExpressions(In& s, std::vector<TExpressInfo>& list) {
    const int32_t m = GetInteger(s);
    // m entries need at least 12 bytes each, so a larger m is refused before the loop.
    if (m < 0 || m > s.Remaining() / 12) throw ETemplateFormat("Invalid expression count");
    for (int32_t i = 0; i < m; ++i) {
        TExpressInfo e;
        GetString(s, e.FieldName);
        GetString(s, e.Expression);
        e.DataType = GetInteger(s);
        // Entries are appended, so anything already in the list stays ahead of those read.
        list.push_back(std::move(e));
    }
}

template <class In>
uint16_t ReadVersionWord(In& s, uint16_t maxVersion) {
    // Only the low 16 bits are the version; the upper half is ignored when read.
    const auto word = static_cast<uint16_t>(GetInteger(s) & 0xFFFF);
    if (word < kOldestVersion || word > maxVersion) throw ETemplateVersion(word, maxVersion);
    return word;
}

}  // namespace

std::unique_ptr<TemplateDocument> ReadTemplateStream(TStream& s) {
    // Always read from the start; when the source is destroyed the stream is left after the
    // expression list.
    s.SetPosition(0);
    ByteSource in(s);
    auto doc = std::make_unique<TemplateDocument>();
    doc->Version = ReadVersionWord(in, kNewestStreamVersion);
    Reader r(in, Layout::Stream, doc->Version);
    doc->Zoom = GetInteger(in);
    ReadSettings(in, kHeaderFields, doc->Settings, doc->Version);
    r.ReadLines(*doc);
    ReadSettings(in, kStreamTrailer, doc->Settings, doc->Version);
    ReadExpressions(in, doc->Expressions);
    return doc;
}

void WriteTemplateStream(TStream& s, const TemplateView& view, int32_t version) {
    ByteSink out;
    PutInteger(out, version);
    PutInteger(out, 100);  // zoom
    WriteSettings(out, kHeaderFields, view.Settings, false);
    // Expressions per cell only when the low 16 bits of version are 0xAA62 or more, the rule
    // ReadCell applies.
    WriteLines(out, view.Lines, Layout::Stream, (version & 0xFFFF) >= 0xAA62);
    WriteSettings(out, kStreamTrailer, view.Settings, false);
    WriteExpressions(out, view.Expressions);
    // Everything is assembled first, so the target sees one write, or a buffer handover when it is
    // an empty memory stream.
    s.SetPosition(0);
    out.WriteTo(s);
}

// maxVersion lets the caller cap the accepted versions; this layout has no zoom and no expression
// list.
std::unique_ptr<TemplateDocument> ReadPageFile(TStream& s, uint16_t maxVersion) {
    s.SetPosition(0);
    ByteSource in(s);
    auto doc = std::make_unique<TemplateDocument>();
    doc->Version = ReadVersionWord(in, maxVersion);
    Reader r(in, Layout::Page, doc->Version);
    ReadSettings(in, kHeaderFields, doc->Settings, doc->Version);
    r.ReadLines(*doc);
    ReadSettings(in, kPageTrailer, doc->Settings, doc->Version);
    return doc;
}

void WritePageFile(TStream& s, const TemplateView& view) {
    ByteSink out;
    // Always written at kPageFileVersion, whatever version was read.
    PutInteger(out, kPageFileVersion);
    WriteSettings(out, kHeaderFields, view.Settings, false);
    WriteLines(out, view.Lines, Layout::Page, false);
    WriteSettings(out, kPageTrailer, view.Settings, false);
    s.SetPosition(0);
    out.WriteTo(s);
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
    // A template file starts with a 2-byte version word; a word at or above kNewestStreamVersion
    // is read as a stream, which reads its 4-byte version again from position 0.
    if (word >= kNewestStreamVersion) return ReadTemplateStream(s);
    if (word < kOldestVersion || word > kTemplateFileVersion) throw ETemplateVersion(word, kTemplateFileVersion);
    // The source starts after the two bytes already read.
    ByteSource in(s);
    auto doc = std::make_unique<TemplateDocument>();
    doc->Version = word;
    Reader r(in, Layout::File, word);
    GetInteger(in);  // the zoom: a template file opens at 100
    ReadSettings(in, kHeaderFields, doc->Settings, word);
    r.ReadLines(*doc);
    // A version that ends the trailer early holds no expression list either.
    if (!ReadSettings(in, kFileTrailer, doc->Settings, word)) return doc;
    ReadExpressions(in, doc->Expressions);
    return doc;
}

void WriteTemplateFile(TStream& s, const TemplateView& view) {
    ByteSink out;
    // A 2-byte little-endian word, unlike the 4-byte version of the other layouts.
    const uint8_t version[2] = {kTemplateFileVersion & 0xFF, kTemplateFileVersion >> 8};
    out.WriteBuffer(version, 2);
    PutInteger(out, 100);  // zoom
    WriteSettings(out, kHeaderFields, view.Settings, false);
    WriteLines(out, view.Lines, Layout::File, true);
    // Trailer texts are trimmed only in the template file, as WriteLines trims cell texts for this
    // layout.
    WriteSettings(out, kFileTrailer, view.Settings, true);
    WriteExpressions(out, view.Expressions);
    s.SetPosition(0);
    out.WriteTo(s);
}
