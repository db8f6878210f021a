// Data packets: XML and binary round trips, files and streams, and refusal of bad packets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "platform/data/dataset.h"
#include "error_of.h"
#include "platform/base/files.h"

namespace {

using plat::FieldValue;

// Builds a scratch path under the directory named by VELORA_MODULE_DIR, or under /tmp when that
// variable is unset, so the file tests can run where they are given a writable place.
std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("VELORA_MODULE_DIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

// Reads in binary mode so CR LF pairs and high bytes come back unchanged; a missing file yields an
// empty string, which makes the prefix comparisons fail instead of throwing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates first, so a shorter write replaces earlier content; the handed-over test writes
// different packets to one path in turn.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

const double kDay = plat::EncodeDate(2005, 1, 2);
const double kTime = plat::EncodeTime(10, 20, 30, 500);
const double kOldDay = plat::EncodeDate(1850, 6, 1);  // before the epoch: negative

// A table with every supported type and three rows: full values, all null, edge values.
void FillAllTypes(TClientDataSet& ds) {
    // The order of these definitions is the order of the values each AppendRecord call below must
    // supply.
    TFieldDefs& d = ds.FieldDefs();
    d.Add(G("名称"), ftString, 10);
    d.Add("FC", ftFixedChar, 4);
    // A wide string of size 4 is expected in XML as WIDTH="8", so the XML width counts bytes
    // rather than characters.
    d.Add("WS", ftWideString, 4);
    d.Add("SI", ftSmallint);
    d.Add("I", ftInteger, 0, true);
    d.Add("W", ftWord);
    d.Add("AI", ftAutoInc);
    d.Add("L", ftLargeint);
    d.Add("F", ftFloat);
    d.Add("C", ftCurrency);
    // Size and Precision are expected in XML as DECIMALS="2" WIDTH="10".
    TFieldDef bcd;
    bcd.Name = "B";
    bcd.DataType = ftBCD;
    bcd.Size = 2;
    bcd.Precision = 10;
    d.Add(bcd);
    d.Add("D", ftDate);
    d.Add("T", ftTime);
    d.Add("DT", ftDateTime);
    d.Add("BO", ftBoolean);
    d.Add("M", ftMemo);
    d.Add("FM", ftFmtMemo);
    d.Add("BL", ftBlob);
    d.Add("G", ftGraphic);
    ds.CreateDataSet();
    // The explicit length 6 keeps the embedded NUL and the bytes after it; the XML-special
    // characters check escaping of binary data.
    const std::string blob("\x00\xFF\x01<&\"", 6);
    // The autoincrement value is left null here, yet the XML must show AI="1", so the set numbers
    // it itself.
    ds.AppendRecord({G("中文abc"), AnsiString("ab"), G("中文字x"), int64_t{-5}, int64_t{123456}, int64_t{65535},
                     FieldValue{}, int64_t{5000000000}, 0.1, 12.34, 7.25, kDay, kTime, kDay + kTime, true,
                     AnsiString("line1\r\nline2 ") + G("备注") + "\t&<>\"'", AnsiString("{\\rtf}"), blob,
                     AnsiString("GIF")});
    // Only five values are given, so every later field stays null; the fifth, the required I, gets
    // 0.
    ds.AppendRecord({FieldValue{}, FieldValue{}, FieldValue{}, FieldValue{}, int64_t{0}});
    // Edge values: the lowest value of each integer type, blanks in a fixed-width text, a date
    // before the epoch, the last millisecond of a day and, through kOldDay - 0.25, a negative
    // date-time that the XML must write as 06:00 on 1850-06-01.
    ds.AppendRecord({AnsiString(""), AnsiString("    "), AnsiString(""), int64_t{-32768}, int64_t{INT32_MIN},
                     int64_t{0}, FieldValue{}, int64_t{INT64_MIN}, -1.5e20, -0.0001, -1.0, kOldDay,
                     plat::EncodeTime(23, 59, 59, 999), kOldDay - 0.25, false, AnsiString(""), AnsiString(""),
                     AnsiString(""), AnsiString("")});
}

// Compares structure first; the ASSERTs on the counts stop before fields are indexed past the
// shorter table. Both cursors then step together, which relies on the equal record counts, and
// both are left at the end.
void ExpectSameTable(TClientDataSet& a, TClientDataSet& b) {
    ASSERT_EQ(a.FieldCount(), b.FieldCount());
    ASSERT_EQ(a.RecordCount(), b.RecordCount());
    for (int i = 0; i < a.FieldCount(); ++i) {
        SCOPED_TRACE(a.Fields(i)->FieldName());
        EXPECT_EQ(a.Fields(i)->FieldName(), b.Fields(i)->FieldName());
        EXPECT_EQ(a.Fields(i)->DataType(), b.Fields(i)->DataType());
        EXPECT_EQ(a.Fields(i)->Size(), b.Fields(i)->Size());
        EXPECT_EQ(a.Fields(i)->Required(), b.Fields(i)->Required());
        EXPECT_EQ(a.Fields(i)->Def().Precision, b.Fields(i)->Def().Precision);
    }
    a.First();
    b.First();
    for (int r = 1; !a.Eof(); ++r, a.Next(), b.Next()) {
        for (int i = 0; i < a.FieldCount(); ++i) {
            SCOPED_TRACE("row " + std::to_string(r) + " field " + a.Fields(i)->FieldName());
            EXPECT_EQ(a.Fields(i)->Value(), b.Fields(i)->Value());
        }
    }
}

TEST(DataSetPackets, XmlRoundTripKeepsEveryTypeAndGbkText) {
    TClientDataSet ds;
    FillAllTypes(ds);
    std::string xml = ds.XMLData();
    // rfind with position 0 only matches at the start, so this checks that the prolog opens the
    // text.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u);
    // Each fragment may appear anywhere, so their order is not checked; T="10:20:30500" shows
    // milliseconds written straight after the seconds.
    for (const char* part :
         {"<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>", "<FIELD attrname=\"名称\" fieldtype=\"string\" WIDTH=\"10\"/>",
          "fieldtype=\"string\" SUBTYPE=\"FixedChar\" WIDTH=\"4\"", "fieldtype=\"string.uni\" WIDTH=\"8\"",
          "<FIELD attrname=\"I\" fieldtype=\"i4\" required=\"true\"/>", "fieldtype=\"i4\" SUBTYPE=\"Autoinc\"",
          "fieldtype=\"r8\" SUBTYPE=\"Money\"", "fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"10\"",
          "fieldtype=\"bin.hex\" SUBTYPE=\"Text\"", "fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"", "<PARAMS/></METADATA>",
          "名称=\"中文abc\"", " D=\"20050102\"", " T=\"10:20:30500\"", " DT=\"20050102T10:20:30500\"", " BO=\"TRUE\"",
          " L=\"5000000000\"", " AI=\"1\"", " DT=\"18500601T06:00:00000\"", " T=\"23:59:59999\"", " BL=\"AP8BPCYi\"",
          "</ROWDATA></DATAPACKET>"}) {
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    }
    TClientDataSet back;
    // SetData takes XML bytes here and binary bytes elsewhere, telling them apart by content.
    back.SetData(Bytes(xml));
    ExpectSameTable(ds, back);
    back.First();
    EXPECT_EQ(back.FieldByName(G("名称"))->AsString(), G("中文abc"));
    // Exact equality with 0.1 needs the XML to write doubles with enough digits to read back the
    // same bits.
    EXPECT_EQ(back.FieldByName("F")->AsFloat(), 0.1);
    // The text form of a date-time leaves out the milliseconds that the XML keeps.
    EXPECT_EQ(back.FieldByName("DT")->AsString(), "2005-01-02 10:20:30");
}

TEST(DataSetPackets, BinaryRoundTripKeepsEveryTypeExactly) {
    TClientDataSet ds;
    FillAllTypes(ds);
    std::vector<uint8_t> packet = ds.Data();
    ASSERT_GE(packet.size(), 4u);
    EXPECT_EQ(std::string(packet.begin(), packet.begin() + 4), "VDPK");
    TClientDataSet back;
    back.SetData(packet);
    ExpectSameTable(ds, back);
    EXPECT_EQ(back.Data(), packet);  // stable: writing again gives the same bytes

    // Through a stream, starting at the stream's position.
    TMemoryStream stream;
    // The four leading bytes make the load start at the stream position rather than at offset 0;
    // the XML written by SaveToStream must then be found by content.
    stream.WriteBuffer("head", 4);
    ds.SaveToStream(stream, dfXML);
    stream.SetPosition(4);
    TClientDataSet fromStream;
    fromStream.LoadFromStream(stream);
    ExpectSameTable(ds, fromStream);
}

TEST(DataSetPackets, FilesChooseTheirFormatByNameWhenSavedAndByContentWhenLoaded) {
    TClientDataSet ds;
    FillAllTypes(ds);
    const std::string xmlPath = TempPath("table_b.xml"), upperPath = TempPath("TABLE.XML"),
                      cdsPath = TempPath("table_b.cds"), xmlInCds = TempPath("odd.cds");
    ds.SaveToFile(xmlPath);
    // The upper-case extension still chooses XML, so the extension is matched regardless of case.
    ds.SaveToFile(upperPath);
    ds.SaveToFile(cdsPath);
    // An explicit format overrides the extension, which is why an XML file can carry the .cds
    // name.
    ds.SaveToFile(xmlInCds, dfXMLUTF8);
    EXPECT_EQ(ReadFile(xmlPath).substr(0, 5), "<?xml");
    EXPECT_EQ(ReadFile(upperPath).substr(0, 5), "<?xml");
    EXPECT_EQ(ReadFile(cdsPath).substr(0, 4), "VDPK");
    EXPECT_EQ(ReadFile(xmlInCds).substr(0, 5), "<?xml");
    // The XML-named and .cds-named files round-trip alike, since loading looks at the bytes and
    // not the name.
    for (const std::string& path : {xmlPath, cdsPath, xmlInCds}) {
        SCOPED_TRACE(path);
        TClientDataSet back;
        back.LoadFromFile(path);
        ExpectSameTable(ds, back);
    }
    // A byte-order mark and blanks before the XML are accepted.
    WriteFile(xmlInCds, "\xEF\xBB\xBF \r\n" + ReadFile(xmlPath));
    TClientDataSet bom;
    bom.LoadFromFile(xmlInCds);
    EXPECT_EQ(bom.RecordCount(), 3);

    // FileName is the default target of SaveToFile and the source of Open.
    ds.SetFileName(TempPath("named.cds"));
    ds.SaveToFile();
    ds.Close();
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(DataSetPackets, AFailedSaveLeavesTheOldFile) {
    const std::string path = TempPath("keep.cds");
    TClientDataSet ds;
    FillAllTypes(ds);
    ds.SaveToFile(path);
    const std::string before = ReadFile(path);
    ds.Close();
    // Saving a closed set throws before anything is written, so the earlier file stays byte for
    // byte.
    EXPECT_EQ(ErrorOf([&] { ds.SaveToFile(path); }), "Cannot perform this operation on a closed dataset");
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_TRUE(ds.Data().empty());

    TClientDataSet other;
    FillAllTypes(other);
    // A missing folder is reported as EFCreateError, and no x.cds.new may be left behind.
    EXPECT_THROW(other.SaveToFile(TempPath("no-such-folder/x.cds")), EFCreateError);
    EXPECT_FALSE(plat::FileExists(TempPath("no-such-folder/x.cds.new")));
}

// The layout of older installations: a prolog without encoding, blanks before the root, a field
// whose display name comes from fieldname while its rows use attrname X1, extra PARAMS attributes,
// character references for CR LF, a sparse second row and an attribute no field declares.
const char kMidasXml[] =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"样式编号\" fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"QTY\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"PRICE\" fieldtype=\"r8\"/><FIELD attrname=\"AMT\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
    "<FIELD attrname=\"D\" fieldtype=\"date\"/><FIELD attrname=\"DT\" fieldtype=\"dateTime\"/>"
    "<FIELD attrname=\"FLAG\" fieldtype=\"boolean\"/><FIELD fieldname=\"备 注\" attrname=\"X1\" fieldtype=\"bin.hex\" "
    "SUBTYPE=\"Text\"/></FIELDS><PARAMS DEFAULT_ORDER=\"1\" LCID=\"2052\"/></METADATA><ROWDATA>"
    "<ROW 样式编号=\"开票01\" QTY=\"3\" PRICE=\"1.5\" AMT=\"4.5\" D=\"20050102\" DT=\"20050102T10:20:30\" "
    "FLAG=\"TRUE\" X1=\"第一行&#13;&#10;第二行\"/>"
    "<ROW 样式编号=\"KF02\" QTY=\"-4\" PRICE=\"1.25E2\" FLAG=\"false\" UNKNOWN=\"ignored\"/>"
    "</ROWDATA></DATAPACKET>";

void ExpectMidasRows(TClientDataSet& ds) {
    ASSERT_EQ(ds.FieldCount(), 8);
    ASSERT_EQ(ds.RecordCount(), 2);
    // The field's name is taken from fieldname, blank included, not from attrname.
    EXPECT_EQ(ds.Fields(7)->FieldName(), G("备 注"));
    ds.First();
    EXPECT_EQ(ds.FieldByName(G("样式编号"))->AsString(), G("开票01"));
    // An r8 field with SUBTYPE Money becomes a currency field.
    EXPECT_EQ(ds.FieldByName("AMT")->DataType(), ftCurrency);
    EXPECT_EQ(ds.FieldByName("AMT")->AsFloat(), 4.5);
    EXPECT_EQ(ds.FieldByName("DT")->AsDateTime(), kDay + plat::EncodeTime(10, 20, 30, 0));
    EXPECT_TRUE(ds.FieldByName("FLAG")->AsBoolean());
    // The references &#13;&#10; come back as a CR LF pair.
    EXPECT_EQ(ds.Fields(7)->AsString(), G("第一行\r\n第二行"));
    ds.Next();
    EXPECT_EQ(ds.FieldByName("QTY")->AsInteger(), -4);
    // Exponent notation is accepted: 1.25E2 gives 125.
    EXPECT_EQ(ds.FieldByName("PRICE")->AsFloat(), 125.0);
    // An attribute absent from a row leaves that field null.
    EXPECT_TRUE(ds.FieldByName("AMT")->IsNull());
    // Lower-case false is accepted, as upper-case TRUE is in the first row.
    EXPECT_FALSE(ds.FieldByName("FLAG")->AsBoolean());
}

TEST(DataSetPackets, ReadsXmlOfOlderInstallationsInUtf8AndGbk) {
    TClientDataSet utf8;
    utf8.SetData(Bytes(kMidasXml));
    ExpectMidasRows(utf8);

    // GBK with the encoding declared in the prolog.
    std::string declared = kMidasXml;
    // Everything before "standalone" is replaced, so the original version text is swapped for one
    // declaring GB2312 while the rest of the prolog stays.
    declared.replace(0, declared.find("standalone"), "<?xml version=\"1.0\" encoding=\"GB2312\" ");
    TClientDataSet gbk;
    gbk.SetData(Bytes(G(declared)));
    ExpectMidasRows(gbk);

    // GBK bytes without any declared encoding.
    TClientDataSet bare;
    bare.SetData(Bytes(G(kMidasXml)));
    ExpectMidasRows(bare);
}

// Five ROW elements merge into three records; the RowState 8 row carries only NAME, yet record 2
// keeps QTY 2 from the row before it.
const char kChangeLogXml[] =
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"QTY\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"5\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
        "<ROW QTY=\"1\" NAME=\"a\"/><ROW RowState=\"1\" QTY=\"2\" NAME=\"old\"/><ROW RowState=\"8\" NAME=\"new\"/>"
        "<ROW RowState=\"4\" QTY=\"3\"/><ROW RowState=\"2\" QTY=\"9\"/></ROWDATA></DATAPACKET>";

TEST(DataSetPackets, MergesAChangeLog) {
    TClientDataSet ds;
    ds.SetData(Bytes(kChangeLogXml));
    ASSERT_EQ(ds.RecordCount(), 3);
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName("QTY")->AsInteger(), 2);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "new");
    ds.Last();
    EXPECT_EQ(ds.FieldByName("QTY")->AsInteger(), 3);
}

// Files and streams hand their bytes over to the reader; what they read is what the same bytes
// give as a packet: change logs merged, GBK converted, comments and blanks between rows skipped.
TEST(DataSetPackets, FilesAndStreamsReadXmlAsTheSameBytesDo) {
    // Inserts a comment before each row; the inserted text is 18 characters, so the found "<ROW "
    // moves to at + 18 and searching from at + 20 goes on to the next row instead of finding it
    // again.
    std::string commented = kMidasXml;
    for (size_t at = commented.find("<ROW "); at != std::string::npos; at = commented.find("<ROW ", at + 20))
        commented.insert(at, "\n  <!-- row -->\n  ");
    const struct {
        const char* name;
        std::string xml;
        int rows;
    } cases[] = {
        {"change log", kChangeLogXml, 3},
        {"GBK without a declaration", G(kMidasXml), 2},
        {"comments between rows", commented, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The set built straight from the bytes is the reference that the file, stream and Open
        // paths must match.
        TClientDataSet bytes;
        bytes.SetData(Bytes(c.xml));
        ASSERT_EQ(bytes.RecordCount(), c.rows);
        // One path serves every case; WriteFile truncates it each time.
        const std::string path = TempPath("handed_over.xml");
        WriteFile(path, c.xml);
        TClientDataSet file;
        file.LoadFromFile(path);
        ExpectSameTable(bytes, file);
        TMemoryStream stream(Bytes(c.xml));
        TClientDataSet fromStream;
        fromStream.LoadFromStream(stream);
        ExpectSameTable(bytes, fromStream);
        TClientDataSet opened;
        opened.SetFileName(path);
        opened.Open();
        ExpectSameTable(bytes, opened);
    }
}

TEST(DataSetPackets, NamesThatAreNoXmlNamesTravelAsFieldname) {
    TClientDataSet ds;
    ds.FieldDefs().Add("My Field", ftInteger);
    ds.FieldDefs().Add("1abc", ftInteger);
    ds.FieldDefs().Add("RowState", ftInteger);
    ds.FieldDefs().Add("_1", ftInteger);
    ds.CreateDataSet();
    ds.AppendRecord({int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}});
    std::string xml = ds.XMLData();
    // A name with a blank is not an XML name, so it travels in fieldname with the generated
    // attrname "__1"; the round trip below checks that all four names come back.
    EXPECT_NE(xml.find("fieldname=\"My Field\" attrname=\"__1\""), std::string::npos) << xml;
    TClientDataSet back;
    back.SetData(Bytes(xml));
    ExpectSameTable(ds, back);
}

// Hand-built binary packets, following docs/binary-packet.md.
struct PacketBuilder {
    std::string b;
    // Appends the low n bytes of v, least significant first; the packet layout is little-endian.
    PacketBuilder& U(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    PacketBuilder& S(const std::string& s) {
        b += s;
        return *this;
    }
    // Header: magic, version 1 in two bytes, flags 0 in two bytes, field count in four, 12 bytes
    // in all.
    PacketBuilder& Header(uint32_t fields) { return S("VDPK").U(1, 2).U(0, 2).U(fields, 4); }
    // Each field entry is 10 fixed bytes (type, flags, four-byte size, two zero bytes, two-byte
    // name length) followed by the name; a negative size is written as its two's-complement bits.
    PacketBuilder& Field(uint8_t type, const std::string& name, int32_t size = 0, uint8_t flags = 0) {
        return U(type, 1).U(flags, 1).U(static_cast<uint32_t>(size), 4).U(0, 2).U(name.size(), 2).S(name);
    }
    PacketBuilder& F64(double d) {
        // memcpy copies the raw IEEE bits without aliasing the double, and U then writes them
        // little-endian.
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return U(bits, 8);
    }
};

// Fields NAME string(4), QTY integer, OK Boolean; one row ("ab", 7, true).
std::string GoodBinary() {
    // After the three entries come a four-byte row count, then per row a presence byte with one
    // bit per field (0x07 for three fields), then the values: a four-byte length with the text, a
    // four-byte integer and one Boolean byte.
    return PacketBuilder()
        .Header(3)
        .Field(ftString, "NAME", 4)
        .Field(ftInteger, "QTY")
        .Field(ftBoolean, "OK")
        .U(1, 4)
        .U(0x07, 1)
        .U(2, 4)
        .S("ab")
        .U(7, 4)
        .U(1, 1)
        .b;
}

TEST(DataSetPackets, HandBuiltBinaryPacketMatchesTheDocumentedLayout) {
    TClientDataSet ds;
    ds.SetData(Bytes(GoodBinary()));
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "ab");
    EXPECT_EQ(ds.FieldByName("QTY")->AsInteger(), 7);
    EXPECT_TRUE(ds.FieldByName("OK")->AsBoolean());
    // Writing again must give the very bytes that were built by hand, so the writer follows the
    // same layout.
    EXPECT_EQ(ds.Data(), Bytes(GoodBinary()));
}

// Loading must fail cleanly: an EDatabaseError, the set closed and without fields or records,
// even when it held data before.
void ExpectRefused(const std::string& bytes, const std::string& expected = "") {
    // A valid packet is loaded first so that a refusal must also drop data the set already held.
    TClientDataSet ds;
    ds.SetData(Bytes(GoodBinary()));
    try {
        // Only EDatabaseError is caught; any other exception escapes and fails the test, and an
        // empty expected text skips the message check.
        ds.SetData(Bytes(bytes));
        ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
        if (!expected.empty()) {
            EXPECT_NE(e.Message().find(expected), std::string::npos) << e.Message();
        }
    }
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST(DataSetBadPackets, EveryTruncationIsRefused) {
    TClientDataSet ds;
    FillAllTypes(ds);
    const std::vector<uint8_t> bin = ds.Data();
    const std::string xml = ds.XMLData();
    // Starts at 1: an empty byte array is not refused but simply closes the set, as the last test
    // shows.
    for (size_t n = 1; n < bin.size(); ++n) {
        SCOPED_TRACE("binary prefix " + std::to_string(n));
        ExpectRefused(std::string(bin.begin(), bin.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    // Every seventh XML prefix keeps the run short while still cutting inside tags, attributes and
    // text.
    for (size_t n = 1; n < xml.size(); n += 7) {
        SCOPED_TRACE("xml prefix " + std::to_string(n));
        ExpectRefused(xml.substr(0, n));
    }
}

TEST(DataSetBadPackets, DamagedBinaryPacketsAreRefused) {
    const std::string good = GoodBinary();
    // Overwrites bytes from offset at with the same number of bytes, so the packet keeps its
    // length.
    auto patched = [&](size_t at, const std::string& bytes) { return good.substr(0, at) + bytes + good.substr(at + bytes.size()); };
    // 12 header bytes, 10 fixed bytes per field entry and the names NAME, QTY and OK give offset
    // 51 for the row count.
    const size_t rowCountAt = 12 + 3 * 10 + 4 + 3 + 2;  // header, three field entries, names
    struct Case {
        const char* label;
        std::string bytes;
        const char* message;
    };
    // Offsets follow the layout: 4 version, 6 flags, 8 field count, 12 and 13 the first field's
    // type and flags, 14 its size, 20 its name length; rowCountAt + 4 is the presence byte,
    // rowCountAt + 5 the length of "ab" and the last byte the Boolean.
    const Case cases[] = {
        {"wrong magic", patched(0, "XDPK"), "not a data packet"},
        {"other version", patched(4, std::string("\x02\x00", 2)), "unsupported version 2"},
        {"flags", patched(6, std::string("\x01\x00", 2)), "unknown flags"},
        {"no fields", patched(8, std::string("\x00\x00\x00\x00", 4)), "invalid field count 0"},
        {"too many fields", patched(8, std::string("\x00\x20\x00\x00", 4)), "invalid field count"},
        {"fields beyond the bytes", patched(8, std::string("\x00\x01\x00\x00", 4)), "field count larger"},
        {"unknown type", patched(12, std::string("\x16", 1)), "unsupported type 22"},
        {"type out of the table", patched(12, std::string("\xC8", 1)), "unsupported type 200"},
        {"field flags", patched(13, std::string("\x80", 1)), "unknown flags of field"},
        {"text size 0", patched(14, std::string("\x00\x00\x00\x00", 4)), "Invalid field size"},
        {"negative text size", patched(14, std::string("\xFF\xFF\xFF\xFF", 4)), "Invalid field size"},
        {"empty name", patched(20, std::string("\x00\x00", 2)), "invalid name length"},
        {"duplicate name", PacketBuilder().Header(2).Field(ftInteger, "A").Field(ftInteger, "a").U(0, 4).b,
         "Duplicate field name 'a'"},
        {"rows beyond the bytes", patched(rowCountAt, std::string("\xFF\xFF\xFF\xFF", 4)), "row count larger"},
        {"stray presence bits", patched(rowCountAt + 4, std::string("\x0F", 1)), "stray presence bits"},
        {"text length beyond the bytes", patched(rowCountAt + 5, std::string("\xFF\xFF\xFF\x7F", 4)), "truncated"},
        {"invalid Boolean", patched(good.size() - 1, std::string("\x02", 1)), "invalid Boolean"},
        {"trailing bytes", good + "x", "1 bytes after the last row"},
        {"text longer than its size",
         PacketBuilder().Header(1).Field(ftString, "S", 2).U(1, 4).U(1, 1).U(3, 4).S("abc").b,
         "Text longer than the field size for field 'S'"},
        {"small integer out of range",
         PacketBuilder().Header(1).Field(ftSmallint, "S").U(1, 4).U(1, 1).U(40000, 4).b, "Value out of range"},
        {"word out of range", PacketBuilder().Header(1).Field(ftWord, "W").U(1, 4).U(1, 1).U(0xFFFFFFFF, 4).b,
         "Value out of range"},
        {"not a number",
         PacketBuilder().Header(1).Field(ftFloat, "F").U(1, 4).U(1, 1).F64(std::numeric_limits<double>::quiet_NaN()).b,
         "Invalid value for field 'F'"},
        {"date out of range", PacketBuilder().Header(1).Field(ftDate, "D").U(1, 4).U(1, 1).F64(1e12).b,
         "Invalid value for field 'D'"},
        {"name that is no GBK text", PacketBuilder().Header(1).Field(ftInteger, "a\x81").U(0, 4).b, "Invalid field name"},
        {"name with a control character", PacketBuilder().Header(1).Field(ftInteger, std::string("a\0b", 3)).U(0, 4).b,
         "Invalid field name"},
        {"one byte", "V", "not a data packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectRefused(c.bytes, c.message);
    }
}

TEST(DataSetBadPackets, DamagedXmlPacketsAreRefused) {
    auto packet = [](const std::string& fields, const std::string& rows) {
        return "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields + "</FIELDS><PARAMS/></METADATA><ROWDATA>" +
               rows + "</ROWDATA></DATAPACKET>";
    };
    const std::string i4 = "<FIELD attrname=\"N\" fieldtype=\"i4\"/>";
    std::string manyFields;
    // Two thousand fields by a thousand empty rows are refused as too many rows, although each row
    // carries no data.
    for (int i = 0; i < 2000; ++i) manyFields += "<FIELD attrname=\"F" + std::to_string(i) + "\" fieldtype=\"i4\"/>";
    std::string manyRows;
    for (int i = 0; i < 1000; ++i) manyRows += "<ROW/>";
    struct Case {
        const char* label;
        std::string bytes;
        const char* message;
    };
    // Of note: 2147483648 is one above the largest 32-bit integer, 20051301 names month 13, two
    // Chinese characters exceed WIDTH 2, and a high byte under a declared UTF-8 prolog is refused
    // rather than read as GBK as undeclared text is.
    const Case cases[] = {
        {"not XML", "<DATAPACKET", "XML error"},
        {"other root", "<PACKET/>", "root element is not DATAPACKET"},
        {"no fields", "<DATAPACKET><METADATA/></DATAPACKET>", "METADATA/FIELDS is missing"},
        {"empty field list", packet("", ""), "no fields"},
        {"nested table", packet("<FIELD attrname=\"N\" fieldtype=\"nested\"/>", ""), "unsupported type 'nested'"},
        {"text without width", packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", ""), "has no WIDTH"},
        {"bad width", packet("<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"x\"/>", ""), "invalid WIDTH"},
        {"huge width", packet("<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"99999999999\"/>", ""), "invalid WIDTH"},
        {"field without name", packet("<FIELD fieldtype=\"i4\"/>", ""), "a field has no name"},
        {"duplicate field", packet(i4 + i4, ""), "Duplicate field name 'N'"},
        {"other element in FIELDS", packet("<PARAM/>", ""), "unexpected element PARAM"},
        {"other element in ROWDATA", packet(i4, "<RECORD/>"), "unexpected element RECORD"},
        {"bad integer", packet(i4, "<ROW N=\"abc\"/>"), "'abc' is not a valid value of field 'N'"},
        {"integer beyond 32 bits", packet(i4, "<ROW N=\"2147483648\"/>"), "Value out of range"},
        {"small integer out of range", packet("<FIELD attrname=\"N\" fieldtype=\"i2\"/>", "<ROW N=\"70000\"/>"),
         "Value out of range"},
        {"bad float", packet("<FIELD attrname=\"N\" fieldtype=\"r8\"/>", "<ROW N=\"nan\"/>"), "not a valid value"},
        {"bad date", packet("<FIELD attrname=\"N\" fieldtype=\"date\"/>", "<ROW N=\"20051301\"/>"), "not a valid value"},
        {"bad time", packet("<FIELD attrname=\"N\" fieldtype=\"time\"/>", "<ROW N=\"25:00:00000\"/>"), "not a valid value"},
        {"bad date-time", packet("<FIELD attrname=\"N\" fieldtype=\"dateTime\"/>", "<ROW N=\"20050102 10:00\"/>"),
         "not a valid value"},
        {"bad Boolean", packet("<FIELD attrname=\"N\" fieldtype=\"boolean\"/>", "<ROW N=\"yes\"/>"), "not a valid value"},
        {"bad binary", packet("<FIELD attrname=\"N\" fieldtype=\"bin.hex\"/>", "<ROW N=\"@@\"/>"), "not a valid value"},
        {"text longer than its width", packet("<FIELD attrname=\"N\" fieldtype=\"string\" WIDTH=\"2\"/>", "<ROW N=\"中文\"/>"),
         "Text longer than the field size"},
        {"bad row state", packet(i4, "<ROW RowState=\"x\"/>"), "invalid RowState"},
        {"undeclared encoding", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + packet(i4, ""), "unsupported XML encoding"},
        {"declared UTF-8 that is not", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + packet(i4, "<ROW N=\"\xB0\"/>"),
         "not valid UTF-8"},
        {"empty rows out of proportion", packet(manyFields, manyRows), "too many rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectRefused(c.bytes, c.message);
    }
}

TEST(DataSetBadPackets, MissingOrBadFilesLeaveTheSetClosed) {
    TClientDataSet ds;
    ds.SetData(Bytes(GoodBinary()));
    // A missing file raises EFOpenError rather than EDatabaseError, and still leaves the set
    // closed.
    EXPECT_THROW(ds.LoadFromFile(TempPath("missing.cds")), EFOpenError);
    EXPECT_FALSE(ds.Active());
    const std::string bad = TempPath("bad.cds");
    // Twenty bytes hold the header and only part of the first field entry.
    WriteFile(bad, GoodBinary().substr(0, 20));
    ds.SetData(Bytes(GoodBinary()));
    EXPECT_THROW(ds.LoadFromFile(bad), EDatabaseError);
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 0);
    ds.SetFileName(bad);
    // Opening through FileName refuses the same damaged file in the same way.
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_FALSE(ds.Active());
    // An empty byte array closes the set.
    ds.SetData(Bytes(GoodBinary()));
    ds.SetData({});
    EXPECT_FALSE(ds.Active());
}

}  // namespace
