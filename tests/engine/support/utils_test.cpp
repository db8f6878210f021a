/*
 * Tests for the engine support helpers: path lookup, GetConfig reading and amending a key=value
 * file, leading-number parsing, text and GBK-aware split helpers, style file naming, folder
 * clearing and file info text. File tests build their inputs under the module folder with
 * MakeFolder and WriteFile, call the helper, then compare the bytes read back by ReadFile. This
 * shows both the returned value and whether the file was rewritten. Message output is captured by
 * RecordingPresenter so the GetConfig error path can be checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/support/Config.h"
#include "engine/support/Utils.h"
#include "platform/base/errors.h"
#include "platform/base/files.h"
#include "platform/base/numfmt.h"
#include "platform/ui/ui.h"
#include "platform/base/version.h"
#include "common/recording_presenter.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the test's module folder.
std::string MakeFolder(const std::string& name) {
    // Removing then recreating the folder leaves it empty, so files from an earlier run cannot
    // change the byte comparisons.
    std::string dir = plat::ModuleFolder() + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps "\r\n" exactly as given; translated line ends would break the expected
    // file contents.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from parsing as a function declaration; the whole file is
    // returned byte for byte.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Paths, ModuleAndDataFolders) {
    EXPECT_EQ(GetModulePath(), plat::ModuleFolder());
    EXPECT_EQ(GetDataPath(), plat::ModuleFolder() + "/data");
}

// Key matching ignores case and needs the whole key, so CANSAVETO1 skips CANSAVETO10. Trailing
// spaces of a value are trimmed but leading ones are kept. LF-only lines and a missing final line
// end are accepted, only the first '=' splits, and a space before '=' is dropped from the key.
TEST(GetConfig, ReadsWholeKeysAndLineEnds) {
    const std::string dir = MakeFolder("config-read");
    struct Case {
        const char* content;
        const char* key;
        const char* value;
    } cases[] = {
        {"CANSAVETO1=YES  \r\nEND\r\n", "CANSAVETO1", "YES"},
        {"cansaveto1= YES\r\nEND\r\n", "CANSAVETO1", " YES"},
        {"CANSAVETO10=NO\r\nCANSAVETO1=YES\r\nEND\r\n", "CANSAVETO1", "YES"},
        {"CANSAVETO10=NO\r\nCANSAVETO1=YES\r\nEND\r\n", "cansaveto10", "NO"},
        {"KEY=YES\nEND\n", "KEY", "YES"},
        {"A=1\r\nKEY=YES", "KEY", "YES"},
        {"KEY=a=b\r\n", "KEY", "a=b"},
        {"KEY =x\r\n", "KEY", "x"},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/CONFIG.CFG";
        WriteFile(path, c.content);
        // Seeding "stale" proves that GetConfig overwrites the output.
        AnsiString value = "stale";
        GetConfig(c.key, path, value);
        EXPECT_EQ(value, c.value) << c.content;
        EXPECT_EQ(ReadFile(path), c.content) << "a found key leaves the file alone";
    }
}

// A missing key is written in upper case with an empty value just before a rebuilt "END\r\n" line,
// with all lines converted to CRLF. In the first case the lower-case "end" line is dropped and B=2
// moves above the new key.
TEST(GetConfig, MissingKeyIsAddedBeforeEnd) {
    const std::string dir = MakeFolder("config-add");
    const std::string path = dir + "/CONFIG.CFG";
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"A=1\r\nend\r\nB=2\r\n", "A=1\r\nB=2\r\nABC=\r\nEND\r\n"},
        {"", "ABC=\r\nEND\r\n"},
        {"A=1\nEND", "A=1\r\nABC=\r\nEND\r\n"},
        {"ABCD=1\r\nEND\r\n", "ABCD=1\r\nABC=\r\nEND\r\n"},
    };
    for (const auto& c : cases) {
        WriteFile(path, c.before);
        AnsiString value = "stale";
        GetConfig("abc", path, value);
        EXPECT_EQ(value, "");
        EXPECT_EQ(ReadFile(path), c.after) << c.before;
        // The second call finds "ABC=", so the file stays as the first call left it.
        GetConfig("abc", path, value);
        EXPECT_EQ(value, "");
        EXPECT_EQ(ReadFile(path), c.after) << "asking again changes nothing";
    }

    // An over-long line is kept whole and does not disturb the lines after it.
    const std::string longLine = "NOTE=" + std::string(600, 'x');
    // The 600-character NOTE line must come through the rewrite intact when OTHER is added.
    WriteFile(path, longLine + "\r\nKEY=YES\r\nEND\r\n");
    AnsiString value;
    GetConfig("KEY", path, value);
    EXPECT_EQ(value, "YES");
    GetConfig("OTHER", path, value);
    EXPECT_EQ(ReadFile(path), longLine + "\r\nKEY=YES\r\nOTHER=\r\nEND\r\n");
}

// An empty path means CONFIG.CFG in the module folder. When that file is missing, the value
// becomes empty, one message is recorded, and no file is created.
TEST(GetConfig, DefaultFileAndOpenError) {
    testing_support::RecordingPresenter presenter;
    const std::string path = plat::ModuleFolder() + "/CONFIG.CFG";
    WriteFile(path, "CANSAVETO1=YES\r\nEND\r\n");
    AnsiString value;
    GetConfig("CANSAVETO1", "", value);
    EXPECT_EQ(value, "YES");
    fs::remove(path);
    GetConfig("CANSAVETO1", "", value);
    EXPECT_EQ(value, "");
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "提示信息（GetConfig）配置文件" + path + "打开错误");
    EXPECT_EQ(presenter.messages[0].style, 64u);
    EXPECT_FALSE(fs::exists(path));

    // A folder in place of the file is an open error too, and nothing is written.
    const std::string dir = MakeFolder("config-dir");
    // Passing a folder as the path also counts as an open error and adds a second message.
    GetConfig("KEY", dir, value);
    EXPECT_EQ(value, "");
    EXPECT_EQ(presenter.messages.size(), 2u);
    EXPECT_TRUE(fs::is_directory(dir));
}

// The cases show that results round to four decimals, half away from zero (0.00005 gives 0.0001,
// -2.00005 gives -2.0001). "1,234.5" and "12,345" read past the comma, but "1,2" stops at it. A
// bare trailing "e" is ignored.
TEST(TextFunctions, LeadingNumbers) {
    struct FloatCase {
        const char* text;
        double value;
    } floats[] = {
        {"  12.34567abc", 12.3457}, {"-3e2x", -300}, {"1,234.5", 1234.5}, {"e5", 0}, {"", 0},
        {"1.2.3", 1.2}, {"0.00005", 0.0001}, {"7", 7}, {"1,2", 1}, {"12,345", 12345}, {"1e", 1},
        {"2.5e+1x", 25}, {"-2.00005", -2.0001}, {"-0.00004", 0},
    };
    for (const auto& c : floats) EXPECT_DOUBLE_EQ(ExtractLeadingFloat(c.text), c.value) << c.text;
    EXPECT_DOUBLE_EQ(ExtractLeadingFloat(AnsiString("\0\0", 2)), 0);
    // -0.00004 rounds to zero, and the result must not be negative zero.
    EXPECT_FALSE(std::signbit(ExtractLeadingFloat("-0.00004")));  // rounds to a zero without sign
    // Text with no leading digit throws, and so does a leading '+'; "e5" and "" return 0 instead.
    for (const char* bad : {"abc", "-", "+5"}) EXPECT_THROW(ExtractLeadingFloat(bad), EConvertError) << bad;

    EXPECT_EQ(ExtractLeadingInt("  42abc"), 42);
    // A negative number yields 0 rather than -5.
    EXPECT_EQ(ExtractLeadingInt("-5"), 0);
    EXPECT_EQ(ExtractLeadingInt("abc"), 0);
    EXPECT_EQ(ExtractLeadingInt(""), 0);
    EXPECT_EQ(ExtractLeadingInt("2147483647"), 2147483647);
    // INT_MAX is accepted, but one past it throws instead of wrapping.
    EXPECT_THROW(ExtractLeadingInt("2147483648"), EConvertError);
}

// Leading spaces are allowed but trailing ones are not. A digit must come before '.', an exponent
// needs digits after it, and commas are rejected.
TEST(TextFunctions, IsNumeric) {
    for (const char* yes : {"0", "12", "  -1.5", "+3.", "1e5", "2.5E-3", "007"})
        EXPECT_TRUE(IsNumeric(yes)) << yes;
    for (const char* no : {"", " ", "1 ", ".5", "-", "1e", "1.2.3", "1,000", "abc", "E5", "1e+"})
        EXPECT_FALSE(IsNumeric(no)) << no;
}

TEST(TextFunctions, SmallHelpers) {
    EXPECT_EQ(MinInt(3, -2), -2);
    EXPECT_TRUE(IsNullText(""));
    EXPECT_TRUE(IsNullText(AnsiString("\0", 1)));
    EXPECT_FALSE(IsNullText(" "));
    AnsiString r;
    TrimTrailingSpaces("  a b  ", r);
    EXPECT_EQ(r, "  a b");
    AnsiString t = "  a b  ";
    TrimSpaces(t);
    EXPECT_EQ(t, "a b");
    ReverseString("12.50", r);
    EXPECT_EQ(r, "05.21");
    EXPECT_TRUE(EndsOnCharBoundary(""));
    EXPECT_TRUE(EndsOnCharBoundary(G("汉字")));
    // Three bytes of two double-byte characters end inside the second one.
    EXPECT_FALSE(EndsOnCharBoundary(G("汉字").substr(0, 3)));
    // IndexOfText is 1-based and returns 0 when nothing matches. With true only the exact "abc" at
    // 3 matches; with false "ABC" at 2 matches first.
    EXPECT_EQ(IndexOfText("abc", {"x", "ABC", "abc"}, true), 3);
    EXPECT_EQ(IndexOfText("abc", {"x", "ABC", "abc"}, false), 2);
    EXPECT_EQ(IndexOfText("q", {"x"}, false), 0);
    EXPECT_TRUE(IsDateTimeText("2024-03-05"));
    EXPECT_TRUE(IsDateTimeText("2024-03-05 12:30:00"));
    EXPECT_FALSE(IsDateTimeText("2024-13-05"));
    EXPECT_FALSE(IsDateTimeText("abc"));
}

TEST(TextFunctions, SplittingKeepsDoubleByteCharactersWhole) {
    // 0x81 0x7E is one GBK character whose trail byte is '~'.
    const AnsiString tildeChar("\x81\x7E", 2);

    // SplitToList overwrites entries from the front without shrinking the list and returns the
    // number of pieces. A trailing delimiter adds an empty piece.
    std::vector<AnsiString> list = {"1", "2", "3", "4"};
    EXPECT_EQ(SplitToList("x+y", list, '+'), 2);
    EXPECT_EQ(list, (std::vector<AnsiString>{"x", "y", "", ""}));
    list.clear();
    EXPECT_EQ(SplitToList("a+", list, '+'), 2);
    EXPECT_EQ(list, (std::vector<AnsiString>{"a", ""}));
    // Empty input returns 0 and leaves the list untouched.
    EXPECT_EQ(SplitToList("", list, '+'), 0);
    EXPECT_EQ(list.size(), 2u);
    // Splitting stops at the embedded NUL, so "r" is never reached.
    EXPECT_EQ(SplitToList(AnsiString("p+q\0+r", 6), list, '+'), 2);
    EXPECT_EQ(list, (std::vector<AnsiString>{"p", "q"}));
    list.clear();
    // The '~' trail byte inside tildeChar is not treated as a delimiter.
    EXPECT_EQ(SplitToList("a~" + tildeChar + "b~c", list, '~'), 3);
    EXPECT_EQ(list, (std::vector<AnsiString>{"a", tildeChar + "b", "c"}));

    // SplitNonEmpty replaces the list contents, drops empty pieces and keeps inner spaces.
    SplitNonEmpty("~a~~b~", list, '~');
    EXPECT_EQ(list, (std::vector<AnsiString>{"a", "b"}));
    SplitNonEmpty(" a ~~", list, '~');
    EXPECT_EQ(list, (std::vector<AnsiString>{" a "}));
    SplitNonEmpty("~" + tildeChar + "~x" + tildeChar, list, '~');
    EXPECT_EQ(list, (std::vector<AnsiString>{tildeChar, "x" + tildeChar}));

    // Positions are 1-based, and the trail byte at 2 is skipped, so the answer is 3.
    EXPECT_EQ(CharPos('~', tildeChar + "~"), 3);
    EXPECT_EQ(CharPos('b', "abc"), 2);
    EXPECT_EQ(CharPos('z', "abc"), 0);
}

// The folder part is stripped and the extension is added when it is missing. A trailing number is
// replaced by index+1 as two digits (index 9 gives 10), and index 0 drops it. "7" and "rep.v2"
// keep their single digit, while "12" is removed. The 70-character stem with "12" comes back as 62
// characters.
TEST(Files, MakeStyleFileName) {
    struct Case {
        AnsiString name;
        int index;
        AnsiString result;
    } cases[] = {
        {G("D:\\x\\单据03.KFL"), 0, G("单据.KFL")},
        {G("D:\\x\\单据03.KFL"), 2, G("单据03.KFL")},
        {G("/srv/styles/单据03.KFL"), 1, G("单据02.KFL")},
        {G("报表.KFL"), 9, G("报表10.KFL")},
        {"a.KFL", 0, "a.KFL"},
        {"a07.KFL", 1, "a02.KFL"},
        {"7.KFL", 0, "7.KFL"},
        {"12.KFL", 0, ".KFL"},
        {"a", 0, "a.KFL"},
        {"rep.v2.KFL", 0, "rep.v2.KFL"},
        {std::string(70, 'n') + "12.KFL", 0, std::string(62, 'n') + ".KFL"},
        {std::string(70, 'n') + ".KFL", 0, std::string(70, 'n') + ".KFL"},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeStyleFileName(c.name, "KFL", c.index), c.result) << c.name;
}

// Only files at the top level are removed; subfolders and their contents stay. An empty or missing
// folder must not throw.
TEST(Files, ClearFolderFilesKeepsSubfolders) {
    const std::string dir = MakeFolder("clear-me");
    WriteFile(dir + "/1.tmp", "x");
    WriteFile(dir + "/" + "说明.txt", "y");
    fs::create_directories(dir + "/sub");
    WriteFile(dir + "/sub/keep.tmp", "z");
    ClearFolderFiles(plat::ToGbk(dir));
    EXPECT_FALSE(fs::exists(dir + "/1.tmp"));
    EXPECT_FALSE(fs::exists(dir + "/说明.txt"));
    EXPECT_TRUE(fs::exists(dir + "/sub/keep.tmp"));
    ClearFolderFiles("");
    ClearFolderFiles(plat::ToGbk(dir + "/missing"));
}

TEST(Files, GetFileInfoText) {
    const std::string dir = MakeFolder("info");
    const std::string plain = dir + "/plain.txt";
    WriteFile(plain, "no version here");
    // The time label is checked against the modification time set here. A file with no version
    // record reports 0.0 and zero counts.
    std::string cmd = "touch -d '2021-06-07 08:09:10' '" + plain + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(GetFileInfoText(plat::ToGbk(plain)),
              G("文件创建时间:2021-06-07 08:09:10") + G("\r\n内部版本号:0.0\r\n建立次数:0\r\n发行次数:0\r\n"));

    // The test program links the engine, so it carries the build's version record.
    const AnsiString own = GetFileInfoText(plat::ToGbk(fs::read_symlink("/proc/self/exe").string()));
    // The version major.minor and the build number from the test binary's own record must both
    // appear in the text.
    EXPECT_NE(own.find(G("内部版本号:") + std::to_string(VELORA_VERSION_MAJOR) + "." +
                       std::to_string(VELORA_VERSION_MINOR) + "\r\n"),
              std::string::npos);
    EXPECT_NE(own.find(G("发行次数:") + std::to_string(VELORA_VERSION_BUILD) + "\r\n"), std::string::npos);
}
