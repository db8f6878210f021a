/*
 * Tests for the template writers and readers in their three stored layouts: a grid stream, a page
 * file and a .KFL template file. A small Template helper owns report lines and hands writers a
 * view of settings, line pointers and expressions. Each test writes a template, often patches
 * bytes at known offsets, and reads it back. The tests check byte offsets, version words, legacy
 * field layouts, refusal of truncated or inconsistent input, and which cell and settings fields
 * each layout keeps.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine/formats/TemplateFormat.h"

namespace {

// Owns lines built for a test and offers them as a writer's view.
struct Template {
    TReportSettings settings;
    // owned keeps the lines alive and lines holds the raw pointers the view passes on; AddLine
    // grows both together, so index k in each names the same line.
    std::vector<std::unique_ptr<TReportLine>> owned;
    std::vector<TReportLine*> lines;
    std::vector<TExpressInfo> expressions;

    TReportLine& AddLine(int cells, int width = 300) {
        auto line = std::make_unique<TReportLine>();
        line->LineIndex = static_cast<int32_t>(owned.size());
        line->CreateLine(76, cells, width);
        line->LineTop = 76 + 20 * line->LineIndex;
        lines.push_back(line.get());
        owned.push_back(std::move(line));
        return *owned.back();
    }
    // Bundles the settings, line pointers and expressions in the order the writers take them.
    TemplateView View() const { return TemplateView{settings, lines, expressions}; }
};

// A 2 x 3 template with a block merging the first cell of both lines, GBK text and expressions.
Template SampleTemplate() {
    Template t;
    t.settings.LeftMarginPx = 76;
    t.settings.RightMarginPx = 76;
    t.settings.RowsPerPage = 12;
    TReportLine& l0 = t.AddLine(3);
    TReportLine& l1 = t.AddLine(3);
    l0.Cells[0]->CellText = G("单据编号");
    l0.Cells[1]->CellText = "#qty";
    l0.Cells[1]->CellExpression = "*2";
    l0.Cells[1]->NumberFormat = 4;
    l0.Cells[1]->AccountingStyle = true;
    l0.Cells[2]->LeftLineStyle = 2;
    l0.Cells[2]->TopLineWidth = 3;
    l0.Cells[2]->Diagonals = 0x101;
    l0.Cells[2]->BackColor = RGB(1, 2, 3);
    l0.Cells[0]->AddOwnedCell(l1.Cells[0]);
    t.settings.FenField = "#dept";
    t.settings.PaperName = G("自定义纸张");
    t.settings.OnePageHeight = 500;
    t.settings.PrinterName = "PDF";
    t.expressions.push_back({"total", "qty*price", 6});
    // The second expression keeps its leading and trailing spaces so the template-file test can
    // show that expressions are not trimmed.
    t.expressions.push_back({G("名称"), " name ", 1});
    return t;
}

// memcpy reads the four bytes in host byte order and avoids a misaligned load at odd offsets such
// as 57 and 61; PutInt writes the same way.
int32_t IntAt(const TMemoryStream& s, size_t offset) {
    int32_t v;
    std::memcpy(&v, s.Memory() + offset, 4);
    return v;
}

void PutInt(TMemoryStream& s, size_t offset, int32_t v) { std::memcpy(s.Memory() + offset, &v, 4); }

// Checks that a document has the sample's structure, texts and links.
void ExpectSampleStructure(const TemplateDocument& d, bool withExpressionText) {
    // ASSERT failures here return only from this helper; the calling test goes on with its
    // remaining checks.
    ASSERT_EQ(d.Lines.size(), 2u);
    ASSERT_EQ(d.Lines[0]->CellCount(), 3);
    const TReportCell* master = d.Lines[0]->Cells[0];
    const TReportCell* slave = d.Lines[1]->Cells[0];
    EXPECT_EQ(master->CellText, G("单据编号"));
    ASSERT_EQ(master->OwnedCellCount(), 1);
    // The merge link is checked in both directions: the master lists the slave and the slave names
    // the master.
    EXPECT_EQ(master->OwnedCells[0], slave);
    EXPECT_EQ(slave->OwnerCell, master);
    EXPECT_EQ(d.Lines[0]->Cells[2]->Diagonals, 0x101u);
    EXPECT_EQ(d.Lines[0]->Cells[2]->BackColor, RGB(1, 2, 3));
    EXPECT_EQ(d.Lines[0]->Cells[2]->LeftLineStyle, 2);
    EXPECT_EQ(d.Lines[0]->Cells[2]->TopLineWidth, 3);
    // Page files and versions before 0xAA62 carry no cell expression, so callers pass false for
    // them.
    EXPECT_EQ(d.Lines[0]->Cells[1]->CellExpression, withExpressionText ? "*2" : "");
}

}  // namespace

TEST(TemplateStream, EmptyGridLayout) {
    Template t;
    TMemoryStream s;
    WriteTemplateStream(s, t.View());
    // Header layout: version word at 0, a 100 at 4, the line count at 57; with no lines, the
    // FixRow byte follows at 61.
    EXPECT_EQ(IntAt(s, 0), 0xAA63);
    EXPECT_EQ(IntAt(s, 4), 100);
    EXPECT_EQ(IntAt(s, 57), 0);  // no lines, no cell counts: the trailer follows
    EXPECT_EQ(s.Memory()[61], 0);  // FixRow
    auto d = ReadTemplateStream(s);
    EXPECT_TRUE(d->Lines.empty());
    // Settings that are never stored come back as defaults, such as paper name "A4".
    EXPECT_EQ(d->Settings.PaperName, "A4");
}

TEST(TemplateStream, OneCellOffsets) {
    Template empty, one;
    one.AddLine(1);
    TMemoryStream a, b;
    WriteTemplateStream(a, empty.View());
    WriteTemplateStream(b, one.View());
    EXPECT_EQ(IntAt(b, 57), 1);
    // After the line count at 57, one cell count per line starts at 61, so the first line record
    // begins at 65.
    EXPECT_EQ(IntAt(b, 61), 1);  // cell count of line 0
    EXPECT_EQ(IntAt(b, 65), 0);  // line record: LineIndex
    // Line record (32 bytes), then one cell record with empty strings (214 bytes) and a count.
    EXPECT_EQ(b.Size() - a.Size(), 4 + 32 + 214);
    // 65 + 32 = 97 is where the first cell record begins, the same offset the merge-link test
    // uses.
    EXPECT_EQ(IntAt(b, 65 + 32), 5);  // TextInset opens the cell record
}

TEST(TemplateStream, RoundTripKeepsEverything) {
    Template t = SampleTemplate();
    TMemoryStream s;
    WriteTemplateStream(s, t.View());
    auto d = ReadTemplateStream(s);
    ExpectSampleStructure(*d, true);
    EXPECT_EQ(d->Lines[0]->Cells[1]->NumberFormat, 4);
    EXPECT_TRUE(d->Lines[0]->Cells[1]->AccountingStyle);
    EXPECT_EQ(d->Settings.RowsPerPage, 12);
    EXPECT_EQ(d->Settings.FenField, "#dept");
    EXPECT_EQ(d->Settings.PaperName, G("自定义纸张"));
    EXPECT_EQ(d->Settings.OnePageHeight, 500);
    ASSERT_EQ(d->Expressions.size(), 2u);
    EXPECT_EQ(d->Expressions[1].FieldName, G("名称"));
    EXPECT_EQ(d->Expressions[1].Expression, " name ");
    EXPECT_EQ(d->Expressions[0].DataType, 6);
}

TEST(TemplateStream, ShorterTemplateOverLongerLeavesTailButReadsBack) {
    Template big = SampleTemplate(), small;
    small.AddLine(1);
    TMemoryStream s;
    WriteTemplateStream(s, big.View());
    const int64_t bigSize = s.Size();
    WriteTemplateStream(s, small.View());
    // Writing the smaller template does not shrink the stream, yet reading finds one line, so the
    // reader goes by the counts it reads rather than by the stream's end.
    EXPECT_EQ(s.Size(), bigSize);
    auto d = ReadTemplateStream(s);
    EXPECT_EQ(d->Lines.size(), 1u);
}

TEST(TemplateStream, VersionAcceptance) {
    Template t = SampleTemplate();
    struct {
        uint32_t version;
        bool accepted;
    } cases[] = {{0xAA54, false}, {0xAA55, true}, {0xAA63, true}, {0xAB64, true},
                 {0xAB65, false}, {0x1234AA63, true}, {0, false}};
    for (auto c : cases) {
        TMemoryStream s;
        WriteTemplateStream(s, t.View(), static_cast<int32_t>(c.version));
        if (c.accepted) {
            EXPECT_NO_THROW(ReadTemplateStream(s)) << std::hex << c.version;
        } else {
            try {
                ReadTemplateStream(s);
                ADD_FAILURE() << std::hex << c.version;
            } catch (const ETemplateVersion& e) {
                // The exception reports the low word it found and the highest version the reader
                // supports.
                EXPECT_EQ(e.Word, c.version & 0xFFFF);
                EXPECT_EQ(e.Required, 0xAB64);
            }
        }
    }
    // The message names both words in lowercase hex, without a 0x prefix.
    EXPECT_EQ(plat::FromGbk(VersionMessage(0xAA54, 0xAB64)), "错误的文件格式,你所用的文件格式是:aa54,程序要求的文件格式是:ab64");
}

TEST(TemplateStream, OldVersionHasNoCellExpression) {
    Template t = SampleTemplate();
    TMemoryStream s61, s63;
    WriteTemplateStream(s61, t.View(), 0xAA61);
    WriteTemplateStream(s63, t.View());
    // Version 0xAA63 adds a length-prefixed expression to each of the six cells: six 4-byte
    // lengths, plus 2 bytes for the only non-empty text.
    EXPECT_EQ(s63.Size() - s61.Size(), 6 * (4 + 0) + 2);  // five empty slots and one "*2"
    auto d = ReadTemplateStream(s61);
    ExpectSampleStructure(*d, false);
    // Reading the expressions correctly proves the 0xAA61 reader did not look for a cell
    // expression.
    EXPECT_EQ(d->Expressions.size(), 2u);  // the trailer follows right after CellWrap
}

TEST(PageFile, RoundTripAndVersions) {
    Template t = SampleTemplate();
    TMemoryStream s;
    WritePageFile(s, t.View());
    EXPECT_EQ(IntAt(s, 0), 0xAA62);
    // A page header has no zoom field, so its line count sits 4 bytes earlier than in a grid
    // stream.
    EXPECT_EQ(IntAt(s, 53), 2);  // no zoom field: the line count sits at 53
    auto d = ReadPageFile(s, 0xAA62);
    ExpectSampleStructure(*d, false);
    // NumberFormat and AccountingStyle are not stored in a page record, so they come back as -1
    // and false.
    EXPECT_EQ(d->Lines[0]->Cells[1]->NumberFormat, -1);  // not in a page record
    EXPECT_FALSE(d->Lines[0]->Cells[1]->AccountingStyle);
    EXPECT_EQ(d->Settings.OnePageHeight, 500);
    EXPECT_EQ(d->Settings.PrinterName, "PDF");
    EXPECT_TRUE(d->Expressions.empty());

    // The page reader takes the version it requires as an argument: a 0xAA63 word passes the
    // grid's reader and fails the run's reader, which names aa62.
    PutInt(s, 0, 0xAA63);
    EXPECT_NO_THROW(ReadPageFile(s, 0xAA63));  // the grid's reader
    try {
        ReadPageFile(s, 0xAA62);  // the run's reader
        ADD_FAILURE();
    } catch (const ETemplateVersion& e) {
        EXPECT_EQ(plat::FromGbk(VersionMessage(e.Word, e.Required)),
                  "错误的文件格式,你所用的文件格式是:aa63,程序要求的文件格式是:aa62");
    }
}

// Every stored form reads and writes the same bytes through a file as through memory, and a
// reader leaves the stream just after the record it read.
TEST(TemplateReaders, FileStreamMatchesMemoryStream) {
    const Template t = SampleTemplate();
    // The scratch file lives in the directory named by the VELORA_MODULE_DIR environment variable.
    const std::string path = std::string(std::getenv("VELORA_MODULE_DIR")) + "/stored-form.bin";
    struct Form {
        const char* name;
        std::function<void(TStream&)> write;
        std::function<std::unique_ptr<TemplateDocument>(TStream&)> read;
        bool withExpressionText;
    };
    const Form forms[] = {
        {"template stream", [&](TStream& s) { WriteTemplateStream(s, t.View()); }, ReadTemplateStream, true},
        {"page file", [&](TStream& s) { WritePageFile(s, t.View()); },
         [](TStream& s) { return ReadPageFile(s, kPageFileVersion); }, false},
        {"template file", [&](TStream& s) { WriteTemplateFile(s, t.View()); }, ReadTemplateFile, true},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        TMemoryStream memory;
        f.write(memory);
        {
            TFileStream file(path, TFileMode::fmCreate);
            f.write(file);
        }
        TMemoryStream onDisk;
        onDisk.LoadFromFile(path);
        EXPECT_EQ(onDisk.Bytes(), memory.Bytes());

        TFileStream file(path, TFileMode::fmOpenRead);
        auto d = f.read(file);
        ExpectSampleStructure(*d, f.withExpressionText);
        // Each reader must consume its record exactly, leaving the file position at the end of the
        // file.
        EXPECT_EQ(file.Position(), file.Size());
        // The memory copy is read as well and must also be consumed to its end.
        ExpectSampleStructure(*f.read(memory), f.withExpressionText);
        EXPECT_EQ(memory.Position(), memory.Size());
    }
}

TEST(TemplateFile, RoundTripTrimsTextsAndDropsSplitFieldAndPaperName) {
    Template t = SampleTemplate();
    t.lines[0]->Cells[2]->CellText = "  padded \r\n";
    t.lines[0]->Cells[2]->TextInset = 7;
    TMemoryStream s;
    WriteTemplateFile(s, t.View());
    // A template file opens with the low byte of the 0xAA63 word first.
    EXPECT_EQ(s.Memory()[0], 0x63);
    EXPECT_EQ(s.Memory()[1], 0xAA);
    auto d = ReadTemplateFile(s);
    ExpectSampleStructure(*d, true);
    // Cell text is trimmed of spaces and the CR LF on the way through the template file.
    EXPECT_EQ(d->Lines[0]->Cells[2]->CellText, "padded");
    EXPECT_EQ(d->Lines[0]->Cells[2]->TextInset, 7);  // stored as read
    EXPECT_EQ(d->Settings.FenField, "");              // not carried: defaults
    EXPECT_EQ(d->Settings.PaperName, "A4");
    EXPECT_EQ(d->Expressions[1].Expression, " name ");  // expressions are not trimmed
}

namespace {

// Writes a .KFL file of an older version field by field, as the older releases laid it out:
// one line of one cell whose text is "old" and number format 3, then the legacy trailer.
TMemoryStream LegacyKfl(uint16_t version) {
    // A legacy .KFL opens with a 2-byte version word; the later fields use the stream helpers'
    // encodings.
    TMemoryStream s;
    const uint8_t word[2] = {static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8)};
    s.WriteBuffer(word, 2);
    // Eleven header integers, written in the order the legacy reader expects them.
    for (int32_t v : {100, 768, 1058, 76, 76, 76, 76, 20, 20, 20, 20}) WriteInteger(s, v);
    WriteByte(s, 1);       // RepeatHead
    WriteInteger(s, 30);   // RowsPerPage
    WriteInteger(s, 1);    // TablesPerPage
    WriteInteger(s, 1);    // one line
    WriteInteger(s, 1);    // of one cell
    for (int32_t v : {0, 20, 0, 76}) WriteInteger(s, v);  // line record
    WriteRect(s, TRect{76, 76, 176, 96});
    for (int32_t v : {5, 0, 76, 100}) WriteInteger(s, v);
    WriteRect(s, TRect{76, 76, 176, 96});
    WriteRect(s, TRect{82, 78, 170, 94});
    for (int32_t v : {0, 20, 0}) WriteInteger(s, v);
    for (int b = 0; b < 4; ++b) {  // left, top, right, bottom
        WriteByte(s, 1);
        WriteInteger(s, 1);
        WriteInteger(s, 0);
    }
    // From 0xAA56 on, NumberFormat and AccountingStyle appear. The skipped bytes between them
    // depend on the version: 4 bytes before 0xAA60, 8 bytes for 0xAA60 and 0xAA61, none from
    // 0xAA62. For example, 0xAA60 writes 8.
    if (version >= 0xAA56) {
        WriteInteger(s, 3);  // NumberFormat
        const uint8_t skipped[8] = {};
        s.WriteBuffer(skipped, version >= 0xAA62 ? 0 : version >= 0xAA60 ? 8 : 4);
        WriteByte(s, 1);  // AccountingStyle
    }
    // A short string fills a fixed 256-byte block: a length byte, the text, then zero padding, so
    // "$" still takes 256 bytes.
    auto shortString = [&](const std::string& text) {
        uint8_t buffer[256] = {};
        buffer[0] = static_cast<uint8_t>(text.size());
        std::memcpy(buffer + 1, text.data(), text.size());
        s.WriteBuffer(buffer, 256);
    };
    // The picture path and its companion string are length-prefixed from 0xAA61, short strings
    // from 0xAA57 to 0xAA60, and absent before 0xAA57.
    if (version >= 0xAA61) {
        WriteString(s, "pic.bmp");
        WriteString(s, "$");
    } else if (version >= 0xAA57) {
        shortString("pic.bmp");
        shortString("$");
    }
    WriteCardinal(s, 0);
    WriteCardinal(s, 0);
    WriteCardinal(s, RGB(255, 255, 255));
    WriteInteger(s, 0);
    WriteInteger(s, 1);
    WriteString(s, "old");
    WriteLogFont(s, TReportCell::DefaultFont());
    WriteInteger(s, -1);
    WriteInteger(s, -1);
    WriteInteger(s, 0);
    if (version >= 0xAA61) {
        WriteInteger(s, 2);  // CharSpacing
        WriteByte(s, 1);     // CellWrap
    }
    if (version >= 0xAA62) WriteString(s, "+1");
    // Trailer: FixRow, 10100 skipped bytes, StartPage, QuickPrint, Wrap.
    WriteByte(s, 1);
    // The gap is filled with 0xEE rather than zeros, so a reader that interpreted these bytes
    // instead of skipping them would read wrong values.
    std::vector<uint8_t> gap(10100, 0xEE);
    s.WriteBuffer(gap.data(), static_cast<int64_t>(gap.size()));
    WriteInteger(s, 4);
    WriteByte(s, 1);
    WriteByte(s, 1);
    // Files of 0xAA56 and older end after Wrap, so FenDan, FenField and PrinterName keep their
    // defaults.
    if (version <= 0xAA56) return s;
    WriteInteger(s, 1);  // FenDan
    shortString("#dept");
    WriteInteger(s, 0);
    for (int32_t v : {2, 3, 4, 1}) WriteInteger(s, v);  // FenMode, FenBegin, FenEnd, OneRow
    WriteByte(s, 1);
    WriteByte(s, 0);
    WriteInteger(s, 0);
    WriteInteger(s, 0);
    WriteInteger(s, 0);  // paper name slot
    WriteInteger(s, 1);  // Borientation
    WriteInteger(s, 90);
    WriteByte(s, 1);
    WriteByte(s, 0);
    // The printer name is a 256-byte short string up to 0xAA61 and a length-prefixed string from
    // 0xAA62.
    if (version <= 0xAA61) shortString("LPT1");
    else WriteString(s, "LPT1");
    WriteByte(s, 1);
    return s;
}

}  // namespace

TEST(TemplateFile, LegacyVersions) {
    struct {
        uint16_t version;
        int32_t numberFormat;
        bool accounting;
        const char* picture;
        int32_t spacing;
        const char* expression;
        int32_t fenDan;
    } cases[] = {
        {0xAA55, -1, false, "", 0, "", 0},          {0xAA56, 3, true, "", 0, "", 0},
        {0xAA57, 3, true, "pic.bmp", 0, "", 1},     {0xAA60, 3, true, "pic.bmp", 0, "", 1},
        {0xAA61, 3, true, "pic.bmp", 2, "", 1},     {0xAA62, 3, true, "pic.bmp", 2, "+1", 1},
    };
    // Each case lists what that version stores. Fields the version lacks must come back as
    // defaults: -1 format, empty picture, zero spacing, empty expression.
    for (auto& c : cases) {
        SCOPED_TRACE(c.version);
        TMemoryStream s = LegacyKfl(c.version);
        auto d = ReadTemplateFile(s);
        ASSERT_EQ(d->Lines.size(), 1u);
        const TReportCell& cell = *d->Lines[0]->Cells[0];
        EXPECT_EQ(cell.CellText, "old");
        EXPECT_EQ(cell.NumberFormat, c.numberFormat);
        EXPECT_EQ(cell.AccountingStyle, c.accounting);
        EXPECT_EQ(cell.PicturePath, c.picture);
        EXPECT_EQ(cell.CharSpacing, c.spacing);
        EXPECT_EQ(cell.CellExpression, c.expression);
        EXPECT_EQ(d->Settings.StartPage, 4);
        EXPECT_TRUE(d->Settings.Wrap);
        EXPECT_EQ(d->Settings.FenDan, c.fenDan);
        EXPECT_EQ(d->Settings.FenField, c.fenDan ? "#dept" : "");
        EXPECT_EQ(d->Settings.PrinterName, c.fenDan ? "LPT1" : "");
        EXPECT_EQ(d->Settings.PageWidthMM, 2100);  // not carried: the default
        EXPECT_TRUE(d->Expressions.empty());
        // Ending exactly at the stream's size proves the reader skipped the 10100-byte gap and
        // every version-gated field at the right widths.
        EXPECT_EQ(s.Position(), s.Size()) << "every byte of the file was read";
    }
}

TEST(TemplateFile, VersionWords) {
    TMemoryStream s = LegacyKfl(0xAA60);
    // Patching the low byte turns the 0xAA60 word into 0xAA64, above the 0xAA63 the file reader
    // supports for this layout.
    s.Memory()[0] = 0x64;  // 0xAA64: refused, naming aa63 as required
    try {
        ReadTemplateFile(s);
        ADD_FAILURE();
    } catch (const ETemplateVersion& e) {
        EXPECT_EQ(e.Word, 0xAA64);
        EXPECT_EQ(e.Required, 0xAA63);
    }
    Template t = SampleTemplate();
    TMemoryStream stream;
    // A 0xAB64 word sends the file reader down the template-stream path, which keeps FenField,
    // unlike the .KFL layout.
    WriteTemplateStream(stream, t.View(), 0xAB64);  // a stream file: read as a template stream
    auto d = ReadTemplateFile(stream);
    ExpectSampleStructure(*d, true);
    EXPECT_EQ(d->Settings.FenField, "#dept");
}

TEST(TemplateReaders, TruncationAtEveryOffsetIsRefused) {
    Template t = SampleTemplate();
    using Writer = std::function<void(TStream&)>;
    using ReaderFn = std::function<void(TStream&)>;
    struct {
        const char* name;
        Writer write;
        ReaderFn read;
    } layouts[] = {
        {"stream", [&](TStream& s) { WriteTemplateStream(s, t.View()); }, [](TStream& s) { ReadTemplateStream(s); }},
        {"page", [&](TStream& s) { WritePageFile(s, t.View()); }, [](TStream& s) { ReadPageFile(s, 0xAA62); }},
        {"file", [&](TStream& s) { WriteTemplateFile(s, t.View()); }, [](TStream& s) { ReadTemplateFile(s); }},
    };
    for (auto& layout : layouts) {
        TMemoryStream full;
        layout.write(full);
        // Every prefix shorter than the full output, the empty one included, must raise an
        // Exception rather than yield a partial document.
        for (int64_t n = 0; n < full.Size(); ++n) {
            TMemoryStream cut(std::vector<uint8_t>(full.Bytes().begin(), full.Bytes().begin() + n));
            EXPECT_THROW(layout.read(cut), Exception) << layout.name << " cut at " << n;
        }
    }
}

TEST(TemplateReaders, BrokenMergeLinksAreRefused) {
    // One line of two cells; the first cell record starts at 97.
    Template t;
    t.AddLine(2);
    TMemoryStream good;
    WriteTemplateStream(good, t.View());
    // 61 + 4 + 32 = 97, the first cell record; its merge fields start 193 bytes in, at 290.
    const size_t cell0 = 61 + 4 + 32;        // after the one cell count and the line record
    const size_t masterRef = cell0 + 193;     // master line, master cell, slave count
    struct {
        const char* what;
        int32_t masterLine, masterCell, slaves;
    } cases[] = {
        {"owner out of range", 5, 0, 0},
        {"owns itself", 0, 0, 0},
        {"names an owner that does not list it", 0, 1, 0},
        {"huge slave count", -1, -1, 0x7FFFFFFF},
    };
    for (auto& c : cases) {
        TMemoryStream s(good.Bytes());
        PutInt(s, masterRef, c.masterLine);
        PutInt(s, masterRef + 4, c.masterCell);
        PutInt(s, masterRef + 8, c.slaves);
        EXPECT_THROW(ReadTemplateStream(s), Exception) << c.what;
    }
    // A huge line count is refused before anything is allocated.
    TMemoryStream s(good.Bytes());
    // The line count at 57 is made huge; the reader must raise the format error specifically.
    PutInt(s, 57, 0x7FFFFFFF);
    EXPECT_THROW(ReadTemplateStream(s), ETemplateFormat);
}

TEST(TemplateReaders, CellCountZeroReadsOneCellRecord) {
    // Two lines of one and two cells; the first line's count is then stored as 0.
    Template t;
    t.AddLine(1).Cells[0]->CellText = "first";
    t.AddLine(2).Cells[1]->CellText = "last";
    using Writer = std::function<void(TStream&)>;
    using ReaderFn = std::function<std::unique_ptr<TemplateDocument>(TStream&)>;
    struct {
        const char* name;
        // Where the first cell count sits: 61 in a grid stream, 57 in a page file (no zoom field),
        // and 59 in a template file, whose version word is 2 bytes shorter.
        size_t countsAt;
        Writer write;
        ReaderFn read;
    } layouts[] = {
        {"stream", 61, [&](TStream& s) { WriteTemplateStream(s, t.View()); },
         [](TStream& s) { return ReadTemplateStream(s); }},
        {"page", 57, [&](TStream& s) { WritePageFile(s, t.View()); }, [](TStream& s) { return ReadPageFile(s, 0xAA62); }},
        {"file", 59, [&](TStream& s) { WriteTemplateFile(s, t.View()); },
         [](TStream& s) { return ReadTemplateFile(s); }},
    };
    for (auto& layout : layouts) {
        TMemoryStream s;
        layout.write(s);
        // Confirms the offset really holds the first line's count of 1 before overwriting it with
        // 0.
        ASSERT_EQ(IntAt(s, layout.countsAt), 1) << layout.name;
        PutInt(s, layout.countsAt, 0);
        auto d = layout.read(s);
        ASSERT_EQ(d->Lines.size(), 2u) << layout.name;
        ASSERT_EQ(d->Lines[0]->CellCount(), 1) << layout.name;
        EXPECT_EQ(d->Lines[0]->Cells[0]->CellText, "first") << layout.name;
        ASSERT_EQ(d->Lines[1]->CellCount(), 2) << layout.name;
        // The second line still reads with both cells, so a zero count consumed exactly one record
        // and no more.
        EXPECT_EQ(d->Lines[1]->Cells[1]->CellText, "last") << layout.name;
    }
}

// Reading a page keeps the heights its build measured for cells outside merged blocks; a cell
// that the setters' rules change (inset, narrow width) or that belongs to a block is measured
// again, as before.
TEST(PageFile, KeepsStoredHeightsOfCellsOutsideMergedBlocks) {
    struct Case {
        const char* name;
        int32_t inset, width;
        bool kept;
    };
    const Case cases[] = {{"plain", 5, 300, true}, {"other inset", 3, 300, false}, {"narrow", 5, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Template t = SampleTemplate();
        TReportCell& cell = *t.lines[1]->Cells[2];
        cell.CellText = G("合计");
        cell.TextInset = c.inset;
        cell.CellWidth = c.width;
        // A stored height of 77 that differs from the measured one shows whether the reader kept
        // it or measured again.
        cell.RequiredHeight = 77;
        t.lines[0]->Cells[0]->RequiredHeight = 77;  // the block's master
        TMemoryStream s;
        WritePageFile(s, t.View());
        auto d = ReadPageFile(s, 0xAA62);
        const TReportCell& read = *d->Lines[1]->Cells[2];
        TReportCell measured;
        measured.CellText = read.CellText;
        // The reference is measured with inset 5, the inset of the plain case, so only that case
        // can keep 77.
        measured.TextInset = 5;
        measured.CellWidth = read.CellWidth;
        measured.CalcMinHeight();
        // Guards the test: if measuring also gave 77, kept and remeasured heights would look the
        // same.
        ASSERT_NE(measured.RequiredHeight, 77);
        EXPECT_EQ(read.RequiredHeight, c.kept ? 77 : measured.RequiredHeight);
        // The block's master is always measured again, whatever height was stored.
        EXPECT_NE(d->Lines[0]->Cells[0]->RequiredHeight, 77);
    }
}
