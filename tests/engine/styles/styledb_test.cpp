/*
 * Tests the style store that TStyleDatabase keeps in an SQLite file in the data folder: a report's
 * basic style goes in its printkfl row and further styles in printmode rows, each as a compressed
 * blob. The tests cover writing, reading back, listing, counting and remembering the last used
 * style, and how failures surface as return values and presenter messages. Failures covered
 * include damaged blobs, a file that is no database, indexes that hide rows, triggers that abort,
 * another writer's lock and paths too long for SQLite. The StyleDb fixture deletes the file and
 * its journal before each test, and tests that loop over cases call SetUp() again so every case
 * starts empty. Raw() opens a second connection to inspect or tamper with the tables, and a
 * RecordingPresenter collects shown messages, so an empty list proves a silent outcome.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "engine/styles/StyleDatabase.h"
#include "engine/support/Utils.h"
#include "engine/formats/lzh.h"
#include "platform/base/files.h"
#include "platform/data/sqlite.h"
#include "common/damaged_index.h"
#include "common/recording_presenter.h"
#include "common/file_bytes.h"

namespace fs = std::filesystem;
using testing_support::RecordingPresenter;

namespace {

// The native form of the default database file; Raw() and file checks use it, while DatabaseFile()
// is compared with the path before NativeName.
std::string DbPath() { return plat::NativeName(GetDataPath() + "/RPDB.mdb"); }

// A template stream: the version word and a body that compresses.
TMemoryStream Template(const std::string& body, int repeat = 40) {
    // Body repeated so the stream compresses; for "basic style cells " (18 bytes) and 40 repeats
    // the stream is 4 + 720 = 724 bytes.
    TMemoryStream s;
    const uint8_t version[4] = {0x63, 0xAA, 0, 0};
    s.WriteBuffer(version, 4);
    for (int i = 0; i < repeat; ++i) s.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
    // Rewound so a reader, and a byte comparison through Bytes(), starts at the version word.
    s.SetPosition(0);
    return s;
}

// A fresh data folder without a database.
class StyleDb : public ::testing::Test {
protected:
    // create_directories does nothing when the folder exists, and remove does not throw for a
    // missing file, so the first and later runs both start from no database.
    void SetUp() override {
        fs::create_directories(plat::NativeName(GetDataPath()));
        fs::remove(DbPath());
        // A journal left by an earlier test is removed with the file, so it cannot meet the fresh
        // database.
        fs::remove(DbPath() + "-journal");
    }

    // A direct connection to the same file, as a second control would have.
    static std::unique_ptr<plat::SqliteDatabase> Raw() {
        // A separate connection sees only what TStyleDatabase committed, as another process would.
        auto db = std::make_unique<plat::SqliteDatabase>();
        db->Open(DbPath(), 1000);
        return db;
    }

    // The basic style's blob sits in the report's printkfl row, not in printmode.
    static std::vector<uint8_t> StoredBasicBlob(const std::string& name) {
        auto raw = Raw();
        plat::SqliteStatement q(*raw, "SELECT FStream FROM printkfl WHERE FNames=:n");
        q.BindText("n", name);
        EXPECT_TRUE(q.Step());
        return q.ColumnBlob(0);
    }

    // FSetId is the last used style as stored; ReadPTmodeID may give a smaller number, as the
    // limiting test shows.
    static int64_t StoredSetId(const std::string& name) {
        auto raw = Raw();
        plat::SqliteStatement q(*raw, "SELECT FSetId FROM printkfl WHERE FNames=:n");
        q.BindText("n", name);
        EXPECT_TRUE(q.Step());
        return q.ColumnInt(0);
    }

    // Gives the first column of the first row, so the SQL must return a single value such as
    // COUNT(*) or an ID.
    static int64_t CountRows(const std::string& sql) {
        auto raw = Raw();
        plat::SqliteStatement q(*raw, sql);
        EXPECT_TRUE(q.Step());
        return q.ColumnInt(0);
    }

    // Basic style and styles 1 and 2 of report abc.
    void WriteThreeStyles(TStyleDatabase& db) {
        ASSERT_TRUE(db.WriteRPTMode(0, "abc.KFL", "", basic));
        // Style numbers start at 0 for the basic style, while captions count from 1; the stored
        // description is the text behind the first colon, so "3:发票:副本" is stored as "发票:副本".
        ASSERT_TRUE(db.WriteRPTMode(1, MakeStyleFileName("abc.KFL", "KFL", 1), G("2:送货单"), second));
        ASSERT_TRUE(db.WriteRPTMode(2, MakeStyleFileName("abc.KFL", "KFL", 2), G("3:发票:副本"), third));
    }

    // The three templates differ in body and length, so reading the wrong row shows in a byte
    // comparison.
    TMemoryStream basic = Template("basic style cells ");
    TMemoryStream second = Template("second style with other cells ", 60);
    TMemoryStream third = Template(G("第三个样式"), 25);
};

TEST_F(StyleDb, CreatedOnFirstUseAndUnknownReportHasNoRow) {
    RecordingPresenter presenter;
    // The fixture removed the file and constructing the database object does not create it; the
    // file appears only after the calls below.
    ASSERT_FALSE(fs::exists(DbPath()));
    TStyleDatabase db;
    EXPECT_EQ(db.DatabaseFile(), GetDataPath() + "/RPDB.mdb");

    TMemoryStream memory = Template("left alone");
    std::vector<AnsiString> items{"stale"};
    // The list is replaced, not appended to: "stale" is gone and only the basic style line
    // remains, while the memory stream keeps its content.
    EXPECT_EQ(db.ReadRPTMode(0, "unknown.KFL", &items, memory), TStyleRead::NotFound);
    EXPECT_EQ(items, std::vector<AnsiString>{G("1:基本样式")});
    EXPECT_EQ(memory.Bytes(), Template("left alone").Bytes());
    EXPECT_EQ(db.ReadPTmodeID("unknown.KFL"), 0);
    // An unknown report counts 1, while a stored report with only its basic style counts 0, as
    // StyleListsAndCounts shows.
    EXPECT_EQ(db.GetModeCount("unknown.KFL"), 1);
    EXPECT_TRUE(db.GetBriefList("unknown.KFL", items));
    EXPECT_EQ(items, std::vector<AnsiString>{G("1:基本样式")});
    EXPECT_TRUE(presenter.messages.empty());

    ASSERT_TRUE(fs::exists(DbPath()));
    auto raw = Raw();
    for (const auto& [table, columns] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"printkfl", {"ID", "FNames", "FStream", "FMemo", "FSetId", "RecNumber"}},
             {"printmode", {"PID", "FtypeID", "FMemo", "FStream", "Fnames"}}}) {
        plat::SqliteStatement q(*raw, "SELECT name FROM pragma_table_info(:t)");
        q.BindText("t", table);
        std::vector<std::string> names;
        while (q.Step()) names.push_back(q.ColumnText(0));
        EXPECT_EQ(names, columns) << table;
    }
}

TEST_F(StyleDb, StylesRoundTripThroughCompressedBlobs) {
    RecordingPresenter presenter;
    TStyleDatabase db;
    WriteThreeStyles(db);
    EXPECT_TRUE(presenter.messages.empty());

    const std::vector<const TMemoryStream*> expected{&basic, &second, &third};
    for (int32_t style = 0; style < 3; ++style) {
        // Content longer than any style, read from position 17, shows that a read replaces the
        // whole stream and rewinds it to 0.
        TMemoryStream memory = Template("previous content that is longer than any style", 200);
        memory.SetPosition(17);
        // A style file name of the report, in any case, leads to the same row.
        const AnsiString name = style == 2 ? "ABC03.kfl" : "abc.KFL";
        ASSERT_EQ(db.ReadRPTMode(style, name, nullptr, memory), TStyleRead::Found) << style;
        EXPECT_EQ(memory.Bytes(), expected[style]->Bytes()) << style;
        EXPECT_EQ(memory.Position(), 0) << style;
    }

    // The blob is the compressed stream: 32-bit size, then code that decodes to the template.
    std::vector<uint8_t> blob = StoredBasicBlob("abc.KFL");
    ASSERT_GE(blob.size(), 4u);
    // Little-endian 32-bit size; the top byte is cast to uint32_t before the shift of 24. For the
    // 724-byte basic template the bytes are D4 02 00 00.
    const uint32_t size = blob[0] | (blob[1] << 8) | (blob[2] << 16) | (uint32_t(blob[3]) << 24);
    EXPECT_EQ(size, basic.Bytes().size());
    // The repeated body makes the stored blob smaller than the plain stream.
    EXPECT_LT(blob.size(), basic.Bytes().size());
    TMemoryStream packed(blob), plain;
    DecompressStream(packed, plain);
    EXPECT_EQ(plain.Bytes(), basic.Bytes());

    // Rows as stored: names, descriptions in UTF-8, the creating file name of each style.
    auto raw = Raw();
    // Ordered by FtypeID so the expected rows compare in style order.
    plat::SqliteStatement q(*raw, "SELECT FtypeID, FMemo, Fnames FROM printmode ORDER BY FtypeID");
    std::vector<std::tuple<int64_t, std::string, std::string>> rows;
    while (q.Step()) rows.emplace_back(q.ColumnInt(0), q.ColumnText(1), q.ColumnText(2));
    // The caption's number prefix is stripped before storing, and Fnames holds the name
    // MakeStyleFileName gave for styles 1 and 2.
    EXPECT_EQ(rows, (std::vector<std::tuple<int64_t, std::string, std::string>>{
                        {1, "送货单", "abc02.KFL"}, {2, "发票:副本", "abc03.KFL"}}));
}

TEST_F(StyleDb, RewritingAStyleReplacesItsRowOnly) {
    TStyleDatabase db;
    WriteThreeStyles(db);
    TMemoryStream changed = Template("changed second style ", 10);
    // A lower-case style file name reaches the same row: both row counts stay as they were.
    ASSERT_TRUE(db.WriteRPTMode(1, "abc02.kfl", G("送货单二"), changed));
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM printmode"), 2);
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM printkfl"), 1);

    TMemoryStream memory;
    ASSERT_EQ(db.ReadRPTMode(1, "abc.KFL", nullptr, memory), TStyleRead::Found);
    EXPECT_EQ(memory.Bytes(), changed.Bytes());
    std::vector<AnsiString> items;
    db.GetBriefList("abc.KFL", items);
    // The rewrite replaces the description; the other two lines are unchanged.
    EXPECT_EQ(items, (std::vector<AnsiString>{G("1:基本样式"), G("2:送货单二"), G("3:发票:副本")}));
    // The row keeps the file name it was created with.
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM printmode WHERE Fnames='abc02.KFL'"), 1);

    // Rewriting the basic style leaves the further styles alone.
    ASSERT_TRUE(db.WriteRPTMode(0, "abc.KFL", G("1:基本"), changed));
    ASSERT_EQ(db.ReadRPTMode(0, "abc.KFL", nullptr, memory), TStyleRead::Found);
    EXPECT_EQ(memory.Bytes(), changed.Bytes());
    EXPECT_EQ(db.GetModeCount("abc.KFL"), 2);
}

TEST_F(StyleDb, StyleListsAndCounts) {
    RecordingPresenter presenter;
    TStyleDatabase db;
    ASSERT_TRUE(db.WriteRPTMode(0, "abc.KFL", "", basic));
    std::vector<AnsiString> items;
    // GetModeCount counts further styles only, so a report with just its basic style gives 0.
    EXPECT_EQ(db.GetModeCount("abc.KFL"), 0);
    db.GetBriefList("abc.KFL", items);
    EXPECT_EQ(items, std::vector<AnsiString>{G("1:基本样式")});

    // Written out of order, listed by number.
    ASSERT_TRUE(db.WriteRPTMode(2, "abc03.KFL", G("3:发票:副本"), third));
    ASSERT_TRUE(db.WriteRPTMode(1, "abc02.KFL", G("送货单"), second));
    const std::vector<AnsiString> list{G("1:基本样式"), G("2:送货单"), G("3:发票:副本")};
    EXPECT_EQ(db.GetModeCount("abc.KFL"), 2);
    // The report name is matched whatever its case.
    EXPECT_TRUE(db.GetBriefList("ABC.kfl", items));
    EXPECT_EQ(items, list);
    // With a single printkfl row, the current file ID is that row's ID.
    EXPECT_EQ(db.CurrentFileID(), CountRows("SELECT ID FROM printkfl"));

    TMemoryStream memory;
    items.clear();
    // A read fills the style list as well, in the same form GetBriefList gives.
    ASSERT_EQ(db.ReadRPTMode(1, "abc.KFL", &items, memory), TStyleRead::Found);
    EXPECT_EQ(items, list);
    EXPECT_TRUE(presenter.messages.empty());
}

TEST(StyleDescription, TextBehindTheFirstColon) {
    const std::vector<std::pair<AnsiString, AnsiString>> cases{
        {G("2:送货单"), G("送货单")}, {"3:a:b", "a:b"}, {G("送货单"), G("送货单")}, {"", ""}, {":x", "x"}, {"x:", ""}};
    for (const auto& [caption, memo] : cases) EXPECT_EQ(StyleDescription(caption), memo) << caption;
    // The list line numbers from 1, so style 1 shows as "2:".
    EXPECT_EQ(StyleListLine(1, G("送货单")), G("2:送货单"));
    EXPECT_EQ(BasicStyleListLine(), G("1:基本样式"));
}

TEST_F(StyleDb, LastUsedStyleIsRememberedAndLimited) {
    RecordingPresenter presenter;
    TStyleDatabase db;
    WriteThreeStyles(db);
    // Writes also set the last used style: style 2 was written last.
    EXPECT_EQ(db.ReadPTmodeID("abc.KFL"), 2);  // the style written last

    TMemoryStream memory;
    ASSERT_EQ(db.ReadRPTMode(1, "abc.KFL", nullptr, memory), TStyleRead::Found);
    // A successful read of style 1 stores 1, whatever the case of the name asked for.
    EXPECT_EQ(db.ReadPTmodeID("ABC.kfl"), 1);
    ASSERT_TRUE(db.WriteRPTMode(0, "abc.KFL", "", basic));
    EXPECT_EQ(db.ReadPTmodeID("abc.KFL"), 0);

    // A style number without a row is remembered, leaves the memory alone, and is limited
    // to the number of further styles when read back.
    memory = Template("kept");
    // Style 5 has no printmode row: the read still gives Found and leaves the memory alone, but
    // stores 5 as last used.
    ASSERT_EQ(db.ReadRPTMode(5, "abc.KFL", nullptr, memory), TStyleRead::Found);
    EXPECT_EQ(memory.Bytes(), Template("kept").Bytes());
    EXPECT_EQ(StoredSetId("abc.KFL"), 5);
    // The stored 5 is limited to the number of further styles, 2, on the way out.
    EXPECT_EQ(db.ReadPTmodeID("abc.KFL"), 2);

    // Set by the control's combo; a negative number falls back to the basic style.
    EXPECT_TRUE(db.SetLastUsedStyle("abc.kfl", 1));
    EXPECT_EQ(db.ReadPTmodeID("abc.KFL"), 1);
    // No printkfl row for this report, so nothing is updated and the call gives false.
    EXPECT_FALSE(db.SetLastUsedStyle("other.KFL", 1));
    // A negative number is stored as the basic style, 0.
    EXPECT_TRUE(db.SetLastUsedStyle("abc.KFL", -1));
    EXPECT_EQ(db.ReadPTmodeID("abc.KFL"), 0);
    EXPECT_TRUE(presenter.messages.empty());
}

// The last used style cannot be written (a database that refuses writes): the read still
// gives the template, without a message, and the stored number stays.
TEST_F(StyleDb, FailedUpdateOfTheLastUsedStyleNeverFailsTheRead) {
    TStyleDatabase db;
    WriteThreeStyles(db);
    ASSERT_EQ(StoredSetId("abc.KFL"), 2);
    // The trigger makes every UPDATE of printkfl fail, so storing the last used style fails while
    // reads still work.
    Raw()->Execute("CREATE TRIGGER fail BEFORE UPDATE ON printkfl BEGIN SELECT RAISE(FAIL, 'readonly'); END");
    RecordingPresenter presenter;
    // Both the basic style (held in printkfl) and style 1 (held in printmode) try to store the
    // last used style.
    for (int32_t style : {0, 1}) {
        TMemoryStream memory;
        std::vector<AnsiString> items;
        ASSERT_EQ(db.ReadRPTMode(style, "abc.KFL", &items, memory), TStyleRead::Found) << style;
        EXPECT_EQ(memory.Bytes(), (style == 0 ? basic : second).Bytes()) << style;
        EXPECT_EQ(items.size(), 3u);
    }
    EXPECT_TRUE(presenter.messages.empty());
    // The failed update leaves the stored number at 2, the style written last.
    EXPECT_EQ(StoredSetId("abc.KFL"), 2);
}

TEST_F(StyleDb, NamesWithQuotesAndChineseAreBoundNotFormatted) {
    RecordingPresenter presenter;
    TStyleDatabase db;
    // If a name were formatted into SQL, the quote in the first would break the statement and the
    // third would match every row.
    const AnsiString names[] = {"o'brien.KFL", G("基本信息库存商品.KFL"), "x' OR '1'='1.KFL"};
    for (const AnsiString& name : names) {
        ASSERT_TRUE(db.WriteRPTMode(0, name, "", basic)) << name;
        ASSERT_TRUE(db.WriteRPTMode(1, MakeStyleFileName(name, "KFL", 1), G("2:样式"), second)) << name;
        EXPECT_EQ(db.ReadPTmodeID(name), 1) << name;
        TMemoryStream memory;
        EXPECT_EQ(db.ReadRPTMode(1, name, nullptr, memory), TStyleRead::Found) << name;
        EXPECT_EQ(memory.Bytes(), second.Bytes());
    }
    // One row per report: the three names stayed apart.
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM printkfl"), 3);
    // The stored name matches a UTF-8 literal, so FNames holds UTF-8 text.
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM printkfl WHERE FNames='基本信息库存商品.KFL'"), 1);
    // A prefix of the third name matches no row, so nothing beyond the exact name was found.
    EXPECT_EQ(db.ReadPTmodeID("x"), 0);
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(StyleDb, FurtherStyleNeedsTheBasicStyle) {
    RecordingPresenter presenter;
    TStyleDatabase db;
    // Without a basic style a further style is refused with one message, and neither table gets a
    // row.
    EXPECT_FALSE(db.WriteRPTMode(1, "abc02.KFL", G("2:送货单"), second));
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "现在你还没有保存基本样式,请先保存为基本样式");
    EXPECT_EQ(presenter.messages[0].style, 16u);
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM printmode"), 0);
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM printkfl"), 0);

    // A negative style number is refused rather than stored as a row.
    ASSERT_TRUE(db.WriteRPTMode(0, "abc.KFL", "", basic));
    // Refused with a message starting "WriteRPTMode Error!", and printmode stays empty.
    EXPECT_FALSE(db.WriteRPTMode(-1, "abc.KFL", "x", second));
    ASSERT_EQ(presenter.messages.size(), 2u);
    EXPECT_EQ(presenter.messages[1].text.rfind("WriteRPTMode Error!", 0), 0u);
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM printmode"), 0);
}

TEST_F(StyleDb, DamagedBlobFailsAndLeavesTheRowAlone) {
    // A real compressed stream of the basic template, half of which gives the truncated case.
    TMemoryStream packed, source(basic.Bytes());
    CompressStream(source, packed);
    std::vector<uint8_t> truncated(packed.Bytes().begin(), packed.Bytes().begin() + packed.Bytes().size() / 2);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> damages{
        {"empty", {}}, {"size only", {0x10, 0, 0, 0}}, {"truncated", truncated}, {"huge size", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2}}};

    for (int32_t style : {0, 1}) {
        for (const auto& [what, damaged] : damages) {
            // Each case starts from an empty file, as the previous case left a damaged row behind;
            // the previous db object was destroyed at the end of the previous iteration.
            SetUp();
            RecordingPresenter presenter;
            TStyleDatabase db;
            WriteThreeStyles(db);
            {
                auto raw = Raw();
                // Style 0 damages the basic blob in printkfl; style 1 damages the printmode row of
                // style 1 only. The scope closes the connection before the read.
                plat::SqliteStatement u(*raw, style == 0 ? "UPDATE printkfl SET FStream=:b"
                                                         : "UPDATE printmode SET FStream=:b WHERE FtypeID=1");
                u.BindBlob("b", damaged.data(), damaged.size());
                u.Run();
            }
            // Taken before the read, so the check below proves a failed read does not store a last
            // used style.
            const int64_t setId = StoredSetId("abc.KFL");

            TMemoryStream memory = Template("shown before");
            std::vector<AnsiString> items;
            EXPECT_EQ(db.ReadRPTMode(style, "abc.KFL", &items, memory), TStyleRead::Failed) << what << style;
            ASSERT_EQ(presenter.messages.size(), 1u) << what;
            EXPECT_EQ(presenter.messages[0].text.rfind("ReadRPTMode 读取数据出错，请重试一次...", 0), 0u)
                << presenter.messages[0].text;
            // The message is longer than its prefix, so it carries a detail after the fixed text.
            EXPECT_GT(presenter.messages[0].text.size(), std::string("ReadRPTMode 读取数据出错，请重试一次...").size());
            // Nothing changed: the memory, the stored row, the last used style.
            EXPECT_EQ(memory.Bytes(), Template("shown before").Bytes()) << what;
            EXPECT_EQ(StoredSetId("abc.KFL"), setId) << what;
            if (style == 0) {
                EXPECT_EQ(StoredBasicBlob("abc.KFL"), damaged) << what;
            }
            // The style list is still filled although the blob failed.
            EXPECT_EQ(items.size(), 3u);
            // The other styles still read.
            EXPECT_EQ(db.ReadRPTMode(2, "abc.KFL", nullptr, memory), TStyleRead::Found);
            EXPECT_EQ(memory.Bytes(), third.Bytes());
        }
    }
}

TEST_F(StyleDb, DatabaseErrorIsAFailureNotAMissingRow) {
    // 4096 bytes of 'x' lack SQLite's file header, so every statement fails with SQLite's "not a
    // database" error.
    const std::string garbage(4096, 'x');
    {
        std::ofstream out(DbPath(), std::ios::binary);
        out << garbage;
    }
    RecordingPresenter presenter;
    TStyleDatabase db;
    TMemoryStream memory = Template("kept");
    // A database error gives Failed, not NotFound, and the memory stays as it was.
    EXPECT_EQ(db.ReadRPTMode(0, "abc.KFL", nullptr, memory), TStyleRead::Failed);
    EXPECT_EQ(memory.Bytes(), Template("kept").Bytes());
    EXPECT_EQ(db.ReadPTmodeID("abc.KFL"), 0);
    EXPECT_FALSE(db.WriteRPTMode(0, "abc.KFL", "", basic));
    AnsiString name = "stale";
    // On failure the name is cleared, not left as "stale".
    db.GetFileNameByID(3, name);
    EXPECT_TRUE(name.empty());
    std::vector<AnsiString> items;
    // GetBriefList still returns true and GetModeCount gives 1, while the list's failure shows
    // only in the fifth message.
    EXPECT_TRUE(db.GetBriefList("abc.KFL", items));
    EXPECT_EQ(db.GetModeCount("abc.KFL"), 1);

    const std::vector<std::string> prefixes{"ReadRPTMode 读取数据出错，请重试一次...", "ReadPTmodeID ：",
                                            "WriteRPTMode Error!", "根据ID号读取文件名错误！"};
    // Five messages: one each from the read, ReadPTmodeID, the write, GetFileNameByID and
    // GetBriefList; GetModeCount adds none.
    ASSERT_EQ(presenter.messages.size(), 5u);
    for (size_t i = 0; i < prefixes.size(); ++i) {
        EXPECT_EQ(presenter.messages[i].text.rfind(prefixes[i], 0), 0u) << presenter.messages[i].text;
        EXPECT_NE(presenter.messages[i].text.find("not a database"), std::string::npos);
    }
    // The GetBriefList message carries no SQLite detail, unlike the first four.
    EXPECT_EQ(presenter.messages[4].text, "Error GetBriefList ");

    std::ifstream in(DbPath(), std::ios::binary);
    // No call overwrote or repaired the file: its bytes are still the garbage written above.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), garbage);
}

// One wrong byte in an index hides a row from the lookup (the quick check still says ok): in
// the name index the report's row, in the style index one style of the report. Whatever would
// take that miss as a new report or style says the database is damaged, naming it, and writes
// nothing: no second row under the same name or number, no last used style remembered.
TEST_F(StyleDb, ARowHiddenByADamagedIndexIsNeverTakenForANewReport) {
    // Kept as a plain string for index and SQL lookups, and passed through G() for the database
    // calls.
    const std::string report = "销售单.KFL";
    const std::string names = "printkfl_FNames", styles = "printmode_PID";
    const struct {
        const char* what;
        const std::string& index;
        // Each case gives true only when its call was refused in the way that case expects.
        std::function<bool(TStyleDatabase&)> refused;
    } cases[] = {
        {"read the basic style", names,
         [&](TStyleDatabase& db) {
             TMemoryStream memory = Template("kept");
             const bool failed = db.ReadRPTMode(0, G(report), nullptr, memory) == TStyleRead::Failed;
             return failed && memory.Bytes() == Template("kept").Bytes();
         }},
        {"write the basic style", names, [&](TStyleDatabase& db) { return !db.WriteRPTMode(0, G(report), "", basic); }},
        {"write a further style", names,
         [&](TStyleDatabase& db) { return !db.WriteRPTMode(1, MakeStyleFileName(G(report), "KFL", 1), "2:x", second); }},
        // Style 1's entry in the style index names no report, so the report's styles lack it.
        {"read a style", styles,
         [&](TStyleDatabase& db) {
             TMemoryStream memory = Template("kept");
             const bool failed = db.ReadRPTMode(1, G(report), nullptr, memory) == TStyleRead::Failed;
             return failed && memory.Bytes() == Template("kept").Bytes();
         }},
        {"write over a style", styles,
         [&](TStyleDatabase& db) { return !db.WriteRPTMode(1, MakeStyleFileName(G(report), "KFL", 1), "2:y", third); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty file, as the previous case left a damaged index.
        SetUp();
        {
            // Scoped so this connection is closed before the file's index is altered below.
            TStyleDatabase db;
            ASSERT_TRUE(db.WriteRPTMode(0, G(report), "", basic));
            if (c.index == styles) {
                ASSERT_TRUE(db.WriteRPTMode(1, MakeStyleFileName(G(report), "KFL", 1), "2:x", second));
                ASSERT_TRUE(db.WriteRPTMode(2, MakeStyleFileName(G(report), "KFL", 2), "3:z", third));
            }
        }
        if (c.index == names) {
            ASSERT_TRUE(testing_support::HideKeyInIndex(DbPath(), names, report));
        } else {
            // The report's printkfl ID, needed for the key of style 1 in the style index.
            int64_t id = 0;
            {
                auto raw = Raw();
                plat::SqliteStatement q(*raw, "SELECT ID FROM printkfl");
                ASSERT_TRUE(q.Step());
                id = q.ColumnInt(0);
            }
            // Style 2 was written last, so the stored last used style is 2 before the index is
            // damaged.
            ASSERT_EQ(StoredSetId(report), 2);
            ASSERT_TRUE(testing_support::ChangeIntegerInIndex(DbPath(), styles, {id, 1}, 0, 0));
        }
        {
            auto raw = Raw();
            // quick_check still says ok, so TStyleDatabase has to notice the missing row itself.
            plat::SqliteStatement quick(*raw, "PRAGMA quick_check");
            ASSERT_TRUE(quick.Step());
            EXPECT_EQ(quick.ColumnText(0), "ok");
        }
        // The file's bytes before the refused call, compared afterwards to prove nothing was
        // written.
        const std::string before = testing_support::FileBytes(DbPath());

        RecordingPresenter presenter;
        TStyleDatabase db;
        EXPECT_TRUE(c.refused(db));
        ASSERT_EQ(presenter.messages.size(), 1u);
        const std::string& text = presenter.messages[0].text;
        // The message starts with the fixed text, the path and "\r", and SQLite's detail names the
        // index.
        EXPECT_EQ(text.rfind("样式数据库已损坏：" + DbPath() + "\r", 0), 0u) << text;
        EXPECT_NE(text.find("missing from index " + c.index), std::string::npos) << text;
        EXPECT_TRUE(testing_support::FileBytes(DbPath()) == before) << "the database file changed";
        // No journal is left, so no write transaction remains open after the refusal.
        EXPECT_FALSE(fs::exists(DbPath() + "-journal"));
    }
}

TEST_F(StyleDb, WriteThatFailsMidwayRollsBack) {
    // The printmode row fails after printkfl's last used style was already changed.
    const std::vector<std::pair<const char*, const char*>> failures{
        {"new style", "CREATE TRIGGER fail BEFORE INSERT ON printmode BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
        {"rewritten style",
         "CREATE TRIGGER fail BEFORE UPDATE ON printmode BEGIN SELECT RAISE(ABORT, 'disk full'); END"}};
    for (const auto& [what, trigger] : failures) {
        SetUp();
        TStyleDatabase db;
        // Basic, style 2, then basic again, so the last used style is 0 before the failing write.
        ASSERT_TRUE(db.WriteRPTMode(0, "abc.KFL", "", basic));
        ASSERT_TRUE(db.WriteRPTMode(2, "abc03.KFL", "3:x", third));
        ASSERT_TRUE(db.WriteRPTMode(0, "abc.KFL", "", basic));  // last used style 0 again
        Raw()->Execute(trigger);

        RecordingPresenter presenter;
        // Style 1 has no row, so its write inserts; style 2 has one, so its write updates it,
        // although the given file name is abc02.KFL.
        EXPECT_FALSE(db.WriteRPTMode(std::string(what) == "new style" ? 1 : 2, "abc02.KFL", "2:y", second)) << what;
        ASSERT_EQ(presenter.messages.size(), 1u);
        // The message is the fixed prefix followed by the trigger's RAISE text.
        EXPECT_EQ(presenter.messages[0].text, "WriteRPTMode Error!disk full");
        // The last used style is back to 0 although the failing write had changed it, so both
        // tables' changes were rolled back together.
        EXPECT_EQ(StoredSetId("abc.KFL"), 0) << what;
        EXPECT_EQ(CountRows("SELECT COUNT(*) FROM printmode"), 1) << what;
        TMemoryStream memory;
        ASSERT_EQ(db.ReadRPTMode(2, "abc.KFL", nullptr, memory), TStyleRead::Found);
        EXPECT_EQ(memory.Bytes(), third.Bytes());

        // The connection is usable afterwards.
        Raw()->Execute("DROP TRIGGER fail");
        EXPECT_TRUE(db.WriteRPTMode(1, "abc02.KFL", "2:y", second));
    }
}

TEST_F(StyleDb, SecondWriterWaitsForTheLock) {
    TStyleDatabase db;
    ASSERT_TRUE(db.WriteRPTMode(0, "abc.KFL", "", basic));

    // The order of events shows the wait: the writer returns only after the holder let go.
    std::mutex mutex;
    std::vector<std::string> events;
    auto note = [&](const char* what) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(what);
    };
    std::promise<void> locked;
    std::thread holder([&] {
        plat::SqliteDatabase other;
        // Its own connection, so the lock it takes is held against db's connection as another
        // process would hold it.
        other.Open(DbPath(), 1000);
        // BEGIN IMMEDIATE takes the write lock at once, before the update.
        other.Execute("BEGIN IMMEDIATE");
        other.Execute("UPDATE printkfl SET RecNumber=7");
        // Signals only after the lock is held, so the writer below must meet it.
        locked.set_value();
        // Holds the lock for 300 ms before committing, so the writer can only succeed by waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        note("holder commits");
        other.Execute("COMMIT");
    });
    // Blocks until the holder has the lock, so the write below cannot run before it.
    locked.get_future().wait();

    RecordingPresenter presenter;
    const bool written = db.WriteRPTMode(1, "abc02.KFL", "2:y", second);
    note("writer returns");
    holder.join();

    EXPECT_TRUE(written);
    EXPECT_TRUE(presenter.messages.empty());
    // The writer returned after the holder committed, proving it waited for the lock instead of
    // failing.
    EXPECT_EQ(events, (std::vector<std::string>{"holder commits", "writer returns"}));
    // Both writers' changes are there.
    AnsiString name;
    // RecNumber 7 from the holder and last used style 1 from the writer are both kept.
    db.GetFileNameByID(7, name);
    EXPECT_EQ(name, "abc.KFL");
    EXPECT_EQ(db.ReadPTmodeID("abc.KFL"), 1);
}

TEST_F(StyleDb, FileNameByRecordNumber) {
    RecordingPresenter presenter;
    TStyleDatabase db;
    ASSERT_TRUE(db.WriteRPTMode(0, G("送货单.KFL"), "", basic));
    // RecNumber is set directly, as no TStyleDatabase call shown here writes it.
    Raw()->Execute("UPDATE printkfl SET RecNumber=12");

    AnsiString name = "stale";
    db.GetFileNameByID(12, name);
    EXPECT_EQ(name, G("送货单.KFL"));
    // A number with no row clears the name instead of leaving the earlier result.
    db.GetFileNameByID(13, name);
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(db.FindFileNameByRecNumber(12, name));
    EXPECT_EQ(name, G("送货单.KFL"));
    // A negative number finds nothing and gives false.
    EXPECT_FALSE(db.FindFileNameByRecNumber(-1, name));
    EXPECT_TRUE(presenter.messages.empty());
}

}  // namespace

namespace {

// A path of exactly `length` bytes under base ending in /RPDB.mdb, its folders made.
std::string PathOfLength(const std::string& base, size_t length) {
    const std::string file = "/RPDB.mdb";
    std::string path = base;
    // Bytes left between base and "/RPDB.mdb" (9 bytes); for base 40 and length 500, left starts
    // at 451.
    size_t left = length - base.size() - file.size();
    while (left > 201) {  // folder names stay far below the file system's limit
        path += "/" + std::string(150, 'd');
        // Each folder takes 151 bytes with its slash: 451 becomes 300, then 149, where the loop
        // stops.
        left -= 151;
    }
    // The last folder takes the rest, slash included: 148 'e' for 149, so 40 + 151 + 151 + 149 + 9
    // = 500.
    path += "/" + std::string(left - 1, 'e');
    fs::create_directories(path);
    return path + file;
}

}  // namespace

// SQLite opens no database whose full path (with its journal's suffix) passes the limit of its
// file system layer. At the limit the database works; one byte more is named as a path too long,
// not as a file that cannot be opened.
TEST_F(StyleDb, APathTooLongForSqliteIsNamedAsSuch) {
    // Room is kept for the journal's suffix of 8 bytes; with an mxPathname of 512 the limit would
    // be 504.
    const size_t limit = static_cast<size_t>(sqlite3_vfs_find(nullptr)->mxPathname) - std::strlen("-journal");
    // Cleared first, so folders from an earlier run do not meet the ones made here.
    const std::string base = plat::NativeName(GetDataPath()) + "/deep";
    fs::remove_all(base);
    for (const size_t length : {limit, limit + 1}) {
        SCOPED_TRACE(length);
        RecordingPresenter presenter;
        const std::string path = PathOfLength(base, length);
        ASSERT_EQ(path.size(), length);
        // The database is given the path in the form plat::ToGbk returns, not the default data
        // path.
        TStyleDatabase db(plat::ToGbk(path));
        const bool fits = length <= limit;
        EXPECT_EQ(db.WriteRPTMode(0, "abc.KFL", "", Template("x")), fits);
        if (fits) {
            EXPECT_TRUE(presenter.messages.empty());
            continue;
        }
        ASSERT_EQ(presenter.messages.size(), 1u);
        const std::string& text = presenter.messages[0].text;
        // The message says the path is too long, names the path, and does not pass on SQLite's
        // "unable to open" text.
        EXPECT_NE(text.find("路径太长"), std::string::npos) << text;
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_EQ(text.find("unable to open"), std::string::npos) << text;
    }
    // Links count as SQLite follows them: a path a little over the limit through a link to a
    // short folder opens; a short path through a link to a folder too deep is too long.
    fs::create_directories(base + "/short");
    // A path 4 bytes over the limit, whose last folder is then replaced by a link to a short
    // folder.
    const std::string overLink = PathOfLength(base, limit + 4);
    const std::string overFolder = overLink.substr(0, overLink.rfind('/'));
    fs::remove_all(overFolder);
    fs::create_directory_symlink(base + "/short", overFolder);
    // A folder too deep, under base/x, reached through the short link base/in; the path as written
    // is short but resolves to one byte over the limit.
    const std::string deepFolder = PathOfLength(base + "/x", limit + 1);
    fs::create_directory_symlink(deepFolder.substr(0, deepFolder.rfind('/')), base + "/in");
    const struct {
        std::string path;
        bool fits;
    } linked[] = {{overLink, true}, {base + "/in/RPDB.mdb", false}};
    for (const auto& c : linked) {
        SCOPED_TRACE(c.path);
        RecordingPresenter presenter;
        TStyleDatabase db(plat::ToGbk(c.path));
        EXPECT_EQ(db.WriteRPTMode(0, "abc.KFL", "", Template("x")), c.fits);
        ASSERT_EQ(presenter.messages.size(), c.fits ? 0u : 1u);
        if (!c.fits) {
            EXPECT_NE(presenter.messages[0].text.find("路径太长"), std::string::npos) << presenter.messages[0].text;
        }
    }
    // Removes the deep folders and links so later runs start clean.
    fs::remove_all(base);
}
