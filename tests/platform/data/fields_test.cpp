// Typed reads and writes of fields: the class library's conversions and error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platform/data/dataset.h"
#include "error_of.h"

namespace {

using plat::FieldValue;

// A one-field table holding one record with the given value.
struct OneField {
    // A pointer into ds's field list, set once the table is open.
    TClientDataSet ds;
    TField* f = nullptr;
    // Adds the single field "F", opens the table, then appends and posts one record, so the set
    // ends in browse mode and any later write needs Edit or Append first.
    OneField(TFieldType type, const FieldValue& value, int size = 0) {
        ds.FieldDefs().Add("F", type, size);
        ds.CreateDataSet();
        f = ds.FieldByName("F");
        ds.Append();
        // The value must be set between Append and Post, because fields refuse writes outside edit
        // or insert mode.
        f->SetValue(value);
        ds.Post();
    }
};

// FindField returns nullptr for an unknown name while FieldByName throws EDatabaseError; both
// ignore case.
TEST(DataSetFields, FieldByNameIgnoresCaseAndNamesTheMissingField) {
    TClientDataSet ds;
    ds.FieldDefs().Add(G("样式编号"), ftString, 10);
    ds.FieldDefs().Add("Qty", ftInteger);
    ds.CreateDataSet();
    EXPECT_EQ(ds.FindField("QTY"), ds.FieldByName("qty"));
    EXPECT_EQ(ds.FindField("nope"), nullptr);
    // Index is the zero-based position in definition order.
    EXPECT_EQ(ds.FieldByName(G("样式编号"))->Index(), 0);
    EXPECT_EQ(ErrorOf([&] { ds.FieldByName("NOPE"); }), "Field 'NOPE' not found");
    EXPECT_THROW(ds.FieldByName("NOPE"), EDatabaseError);
    // Once the set has a name, its error texts are prefixed with that name and a colon.
    ds.SetName("M");
    EXPECT_EQ(ErrorOf([&] { ds.FieldByName(G("无表头数据")); }), G("M: Field '无表头数据' not found"));
    // With two fields the valid indexes are 0 and 1, so 2 is out of range.
    EXPECT_EQ(ErrorOf([&] { ds.Fields(2); }), "M: Field index out of range");
}

// One read check: a field type, the stored value, the accessor under test and the text it should
// give.
struct ReadCase {
    const char* label;
    TFieldType type;
    FieldValue value;
    std::function<std::string(TField&)> read;
    std::string expected;  // the value read, or the error text
};

std::string Str(TField& f) { return f.AsString(); }
std::string Int(TField& f) { return std::to_string(f.AsInteger()); }
std::string Big(TField& f) { return std::to_string(f.AsLargeInt()); }
// The double is turned into text by FloatToStr so it compares as a string such as "1.5" or
// "38354".
std::string Flt(TField& f) { return plat::FloatToStr(f.AsFloat()); }
std::string Bool(TField& f) { return f.AsBoolean() ? "TRUE" : "FALSE"; }
std::string Disp(TField& f) { return f.DisplayText(); }
// A date-time is read as its day-count double, so it compares the same way as Flt.
std::string When(TField& f) { return plat::FloatToStr(f.AsDateTime()); }

// Reads follow one pattern: text parses into numbers or Booleans with an error naming the text,
// empty or null text reads as 0 or FALSE, and a conversion a field type does not offer throws
// "Cannot access field 'F' as type X", for example Boolean and date fields asked for an integer.
TEST(DataSetFields, ReadsConvertAsTheClassLibraryDoes) {
    // EncodeDate(2005, 1, 2) gives the day count shown by the "date as float" case, 38354.
    const double day = plat::EncodeDate(2005, 1, 2);
    const double time = plat::EncodeTime(10, 20, 30, 0);
    // Floats go to integers by rounding half to even, values over 32 bits give "Integer overflow",
    // float text uses 15 digits so 0.1 + 0.2 reads as "0.3", date-time text drops a midnight time,
    // and a memo shows "(MEMO)" with a value but "(Memo)" when null.
    const ReadCase cases[] = {
        {"text as integer", ftString, AnsiString("12"), Int, "12"},
        {"text as float", ftString, AnsiString("1.5"), Flt, "1.5"},
        {"bad text as integer", ftString, AnsiString("abc"), Int, "'abc' is not a valid integer value"},
        {"bad text as float", ftString, AnsiString("1x"), Flt, "'1x' is not a valid floating point value"},
        {"empty text as integer", ftString, AnsiString(""), Int, "0"},
        {"null text as float", ftString, FieldValue{}, Flt, "0"},
        {"text Y as Boolean", ftString, AnsiString("Yes"), Bool, "TRUE"},
        {"text t as Boolean", ftString, AnsiString("t"), Bool, "TRUE"},
        {"text N as Boolean", ftString, AnsiString("No"), Bool, "FALSE"},
        {"empty text as Boolean", ftString, AnsiString(""), Bool, "FALSE"},
        {"text as date", ftString, AnsiString("2005-01-02"), When, "Cannot access field 'F' as type DateTime"},
        {"integer as text", ftInteger, int64_t{-42}, Str, "-42"},
        {"integer as float", ftInteger, int64_t{7}, Flt, "7"},
        {"integer as Boolean", ftInteger, int64_t{1}, Bool, "Cannot access field 'F' as type Boolean"},
        {"null integer", ftInteger, FieldValue{}, Int, "0"},
        {"null integer text", ftInteger, FieldValue{}, Str, ""},
        {"float 2.5 rounds to even", ftFloat, 2.5, Int, "2"},
        {"float 3.5 rounds to even", ftFloat, 3.5, Int, "4"},
        {"float -2.5 rounds to even", ftFloat, -2.5, Int, "-2"},
        {"float text has 15 digits", ftFloat, 0.1 + 0.2, Str, "0.3"},
        {"float beyond 32 bits", ftFloat, 1e10, Int, "Integer overflow"},
        {"float as Boolean", ftFloat, 1.0, Bool, "Cannot access field 'F' as type Boolean"},
        {"currency as text", ftCurrency, 12.5, Str, "12.5"},
        {"BCD as integer", ftBCD, 7.25, Int, "7"},
        {"Boolean as text", ftBoolean, true, Str, "True"},
        {"false as text", ftBoolean, false, Str, "False"},
        {"Boolean as integer", ftBoolean, true, Int, "Cannot access field 'F' as type Integer"},
        {"Boolean as float", ftBoolean, true, Flt, "Cannot access field 'F' as type Float"},
        {"null Boolean", ftBoolean, FieldValue{}, Bool, "FALSE"},
        {"date as text", ftDate, day, Str, "2005-01-02"},
        {"time as text", ftTime, time, Str, "10:20:30"},
        {"date-time as text", ftDateTime, day + time, Str, "2005-01-02 10:20:30"},
        {"midnight date-time as text", ftDateTime, day, Str, "2005-01-02"},
        {"date as float", ftDate, day, Flt, "38354"},
        {"date as integer", ftDate, day, Int, "Cannot access field 'F' as type Integer"},
        {"large integer as text", ftLargeint, int64_t{5000000000}, Str, "5000000000"},
        {"large integer as 64 bits", ftLargeint, int64_t{5000000000}, Big, "5000000000"},
        {"large integer beyond 32 bits", ftLargeint, int64_t{5000000000}, Int, "Integer overflow"},
        {"word as integer", ftWord, int64_t{65535}, Int, "65535"},
        {"memo as text", ftMemo, AnsiString("line1\r\nline2"), Str, "line1\r\nline2"},
        {"memo display", ftMemo, AnsiString("x"), Disp, "(MEMO)"},
        {"null memo display", ftMemo, FieldValue{}, Disp, "(Memo)"},
        {"blob display", ftBlob, AnsiString("\x01\x02", 2), Disp, "(BLOB)"},
        {"memo as integer", ftMemo, AnsiString("5"), Int, "Cannot access field 'F' as type Integer"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case builds a fresh one-record table with size 20; the size matters only for text
        // fields.
        OneField t(c.type, c.value, 20);
        std::string got;
        // Exceptions are caught and their messages compared, so a case can expect either a value
        // or an error text.
        try {
            got = c.read(*t.f);
        } catch (const Exception& e) {
            got = e.Message();
        }
        EXPECT_EQ(got, c.expected);
    }
}

// One write check: field type and size, the write to make, and the text expected afterwards.
struct WriteCase {
    const char* label;
    TFieldType type;
    int size;
    std::function<void(TField&)> write;
    std::string expected;  // AsString afterwards ("<null>" when null), or the error text
};

// Write errors name the field, unlike read errors: "'abc' is not a valid integer value for field
// 'F'" here against "'abc' is not a valid integer value" when reading.
TEST(DataSetFields, WritesConvertAndRefuseAsTheClassLibraryDoes) {
    // Leading spaces are accepted (" 12"), empty text clears an integer to null, "1,5" is not a
    // float, NaN is refused, Boolean text matches by prefix ("t", "FA"), and range checks report
    // the allowed range: -32768 to 32767 for small integers, 0 to 65535 for words.
    const WriteCase cases[] = {
        {"bad integer text", ftInteger, 0, [](TField& f) { f.SetAsString("abc"); },
         "'abc' is not a valid integer value for field 'F'"},
        {"integer text", ftInteger, 0, [](TField& f) { f.SetAsString(" 12"); }, "12"},
        {"empty text clears an integer", ftInteger, 0, [](TField& f) { f.SetAsString(""); }, "<null>"},
        {"small integer range", ftSmallint, 0, [](TField& f) { f.SetAsInteger(40000); },
         "40000 is not a valid value for field 'F'. The allowed range is -32768 to 32767"},
        {"word range", ftWord, 0, [](TField& f) { f.SetAsInteger(-1); },
         "-1 is not a valid value for field 'F'. The allowed range is 0 to 65535"},
        {"float into integer rounds to even", ftInteger, 0, [](TField& f) { f.SetAsFloat(2.5); }, "2"},
        {"bad float text", ftFloat, 0, [](TField& f) { f.SetAsString("1,5"); },
         "'1,5' is not a valid floating point value for field 'F'"},
        {"not a number", ftFloat, 0, [](TField& f) { f.SetAsFloat(std::numeric_limits<double>::quiet_NaN()); },
         "Invalid value for field 'F'"},
        {"Boolean prefix", ftBoolean, 0, [](TField& f) { f.SetAsString("t"); }, "True"},
        {"Boolean prefix false", ftBoolean, 0, [](TField& f) { f.SetAsString("FA"); }, "False"},
        {"bad Boolean", ftBoolean, 0, [](TField& f) { f.SetAsString("maybe"); },
         "'maybe' is not a valid boolean value for field 'F'"},
        {"integer into Boolean", ftBoolean, 0, [](TField& f) { f.SetAsInteger(1); },
         "Cannot access field 'F' as type Integer"},
        {"text cut to size", ftString, 5, [](TField& f) { f.SetAsString("abcdefg"); }, "abcde"},
        {"wide text cut by characters", ftWideString, 2, [](TField& f) { f.SetAsString(G("中文字")); }, G("中文")},
        {"Boolean into text", ftString, 5, [](TField& f) { f.SetAsBoolean(true); }, "T"},
        {"Boolean variant into text", ftString, 5, [](TField& f) { f.SetValue(true); }, "True"},
        {"integer into text", ftString, 5, [](TField& f) { f.SetAsInteger(-5); }, "-5"},
        {"float into text", ftString, 5, [](TField& f) { f.SetAsFloat(0.1); }, "0.1"},
        {"date keeps the day", ftDate, 0,
         [](TField& f) { f.SetAsDateTime(plat::EncodeDate(2005, 1, 2) + 0.75); }, "2005-01-02"},
        {"time keeps the time", ftTime, 0,
         [](TField& f) { f.SetAsDateTime(plat::EncodeDate(2005, 1, 2) + 0.75); }, "18:00:00"},
        {"date text", ftDate, 0, [](TField& f) { f.SetAsString("2006-03-04"); }, "2006-03-04"},
        {"bad date text", ftDate, 0, [](TField& f) { f.SetAsString("2006-13-04"); },
         "'2006-13-04' is not a valid date"},
        {"date into float", ftFloat, 0, [](TField& f) { f.SetAsDateTime(1); },
         "Cannot access field 'F' as type DateTime"},
    };
    // Append leaves each fresh set in insert mode, so writes are allowed and the value is read
    // back from the unposted record.
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.label);
        TClientDataSet ds;
        ds.FieldDefs().Add("F", c.type, c.size);
        ds.CreateDataSet();
        ds.Append();
        TField& f = *ds.FieldByName("F");
        std::string got;
        try {
            c.write(f);
            // IsNull is checked first so a cleared field is told apart from empty text.
            got = f.IsNull() ? "<null>" : f.AsString();
        } catch (const Exception& e) {
            got = e.Message();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DataSetFields, WritingOutsideEditRaisesAndClosedSetsReadEmpty) {
    // OneField has already posted, so the set is in browse mode: the write throws and 5 stays.
    OneField t(ftInteger, int64_t{5});
    EXPECT_EQ(ErrorOf([&] { t.f->SetAsInteger(6); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(t.f->AsInteger(), 5);
    // Closing removes the fields built from FieldDefs, so FieldCount drops to 0, and Edit refuses
    // to run on a closed set.
    t.ds.Close();
    EXPECT_TRUE(t.ds.FieldCount() == 0);
    EXPECT_EQ(ErrorOf([&] { t.ds.Edit(); }), "Cannot perform this operation on a closed dataset");

    // A persistent field of a closed set reads as empty.
    TClientDataSet ds;
    // CreateField on a closed set makes a persistent field, which has no record to read and so is
    // null with empty text.
    TField* f = ds.CreateField("X", ftInteger);
    EXPECT_TRUE(f->IsNull());
    EXPECT_EQ(f->AsString(), "");
}

TEST(DataSetFields, CreatingFieldsChecksNamesTypesAndState) {
    TClientDataSet ds;
    TField* s = ds.CreateField("S", ftString);
    // Size 0 gives a text field the default size 20, the same length the calculated LABEL is cut
    // to in navigation_test.cpp.
    EXPECT_EQ(s->Size(), 20);  // default text size
    // The duplicate check ignores case, so "s" clashes with "S", and the message names the new
    // field.
    EXPECT_EQ(ErrorOf([&] { ds.CreateField("s", ftInteger); }), "Duplicate field name 's'");
    EXPECT_THROW(ds.CreateField("V", ftVariant), EDatabaseError);
    // FieldDefs().Add applies the same case-insensitive duplicate check; the second Add throws.
    EXPECT_EQ(ErrorOf([&] { ds.FieldDefs().Add("A", ftInteger), ds.FieldDefs().Add("a", ftFloat); }),
              "Duplicate field name 'a'");
    ds.FieldDefs().Clear();
    // With the definitions cleared, CreateDataSet builds the table from the persistent field S
    // alone.
    ds.CreateDataSet();  // from the persistent data field
    // Fields can only be created while the set is closed.
    EXPECT_EQ(ErrorOf([&] { ds.CreateField("T", ftInteger); }), "Cannot perform this operation on an open dataset");
    EXPECT_EQ(plat::FieldTypeEnumName(ftDate), "ftDate");
    EXPECT_EQ(plat::FieldTypeEnumName(ftFMTBcd), "ftFMTBcd");
    EXPECT_EQ(plat::FieldTypeEnumName(ftWideString), "ftWideString");
}

}  // namespace
