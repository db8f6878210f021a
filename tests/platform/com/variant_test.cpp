// Variants, BSTR text and GUID text.
#include <gtest/gtest.h>

#include "platform/com/com_dispatch.h"
#include "platform/com/com_variant.h"

using namespace plat;

// MakeGuid is evaluated at compile time here; the text splits into Data1 (8 hex digits), Data2 and
// Data3 (4 each) and eight bytes in Data4, so the group "B91E" gives Data4[0] = 0xB9 and the final
// "29" gives Data4[7].
TEST(ComGuid, ParsesAndFormatsRegistryText) {
    constexpr GUID g = MakeGuid("{6CFB0BE6-4E16-420C-B91E-B5FB1AF37D29}");
    EXPECT_EQ(g.Data1, 0x6CFB0BE6u);
    EXPECT_EQ(g.Data2, 0x4E16);
    EXPECT_EQ(g.Data3, 0x420C);
    EXPECT_EQ(g.Data4[0], 0xB9);
    EXPECT_EQ(g.Data4[7], 0x29);
    EXPECT_EQ(GuidToString(g), "{6CFB0BE6-4E16-420C-B91E-B5FB1AF37D29}");
    // ParseGuid accepts lowercase digits and text without braces, and it reports bad text through
    // an empty result rather than an exception.
    auto lower = ParseGuid("6cfb0be6-4e16-420c-b91e-b5fb1af37d29");
    ASSERT_TRUE(lower);
    EXPECT_EQ(*lower, g);
    // Each rejected text breaks a different rule: empty input, a last group one digit short, a
    // non-hex digit, a wrong separator, round brackets, and an opening brace with no closing one.
    for (const char* bad : {"", "{6CFB0BE6-4E16-420C-B91E-B5FB1AF37D2}", "{6CFB0BE6-4E16-420C-B91E-B5FB1AF37D2G}",
                            "{6CFB0BE6+4E16-420C-B91E-B5FB1AF37D29}", "(6CFB0BE6-4E16-420C-B91E-B5FB1AF37D29)",
                            "{6CFB0BE6-4E16-420C-B91E-B5FB1AF37D29"})
        EXPECT_FALSE(ParseGuid(bad)) << bad;
}

// True is stored as -1 (all bits set), not 1, and that -1 carries through to integer and text
// conversions.
TEST(ComVariant, BooleansAreMinusOneAndZero) {
    EXPECT_EQ(Variant(true).BoolVal(), -1);
    EXPECT_EQ(Variant(false).BoolVal(), 0);
    EXPECT_EQ(Variant(true).ToInt32(), -1);
    // any non-zero value is true
    EXPECT_EQ(Variant(int32_t(5)).ChangeType(VT_BOOL).BoolVal(), -1);
    // 0.25 counts as true, so the double is not rounded to the integer 0 before the Boolean test.
    EXPECT_EQ(Variant(0.25).ChangeType(VT_BOOL).BoolVal(), -1);
    EXPECT_EQ(Variant(int32_t(0)).ChangeType(VT_BOOL).BoolVal(), 0);
    // Boolean text is read ignoring case and surrounding spaces, and numeric text such as "-1" is
    // accepted as well.
    EXPECT_TRUE(Variant(u"True").ToBool());
    EXPECT_FALSE(Variant(u" false ").ToBool());
    EXPECT_TRUE(Variant(u"-1").ToBool());
    EXPECT_EQ(Variant(true).ToBstr(), u"-1");
    // a Boolean written through a reference is stored as -1
    VARIANT_BOOL b = 0;
    Variant::RefBool(&b).AssignThroughRef(Variant(int32_t(7)));
    EXPECT_EQ(b, -1);
}

TEST(ComVariant, NumberConversions) {
    struct Case {
        Variant from;
        VARTYPE to;
        Variant expected;
    };
    // An empty Variant converts to 0 or to empty text, and doubles go to integers by rounding half
    // to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    const Case cases[] = {
        {Variant(u"12"), VT_I4, Variant(int32_t(12))},
        {Variant(u" -7 "), VT_I2, Variant(int16_t(-7))},
        {Variant(2.5), VT_I4, Variant(int32_t(2))},  // half to even
        {Variant(3.5), VT_I4, Variant(int32_t(4))},
        {Variant(-2.5), VT_I2, Variant(int16_t(-2))},
        {Variant(), VT_I4, Variant(int32_t(0))},
        {Variant(), VT_BSTR, Variant(u"")},
        {Variant(int16_t(-3)), VT_R8, Variant(-3.0)},
        {Variant(int32_t(42)), VT_BSTR, Variant(u"42")},
        {Variant(0.1), VT_BSTR, Variant(u"0.1")},
        {Variant(u"1.5"), VT_R8, Variant(1.5)},
        {Variant(uint8_t(200)), VT_I4, Variant(int32_t(200))},
    };
    // Whole Variants are compared, so the result's type must match as well as its value; the
    // expected value is printed as UTF-8 to name a failing case.
    for (const Case& c : cases) EXPECT_EQ(c.from.ChangeType(c.to), c.expected) << Utf8FromBstr(c.expected.ToBstr());

    struct Bad {
        Variant from;
        VARTYPE to;
        HRESULT code;
    };
    // Text that is not a decimal number, Null and byte arrays give DISP_E_TYPEMISMATCH; values
    // outside the target range (40000 into 16 bits, 1e10 into 32 bits, -1 into an unsigned byte)
    // give DISP_E_OVERFLOW. Null fails where an empty Variant converts.
    const Bad bad[] = {
        {Variant(u"abc"), VT_I4, DISP_E_TYPEMISMATCH},   {Variant(u""), VT_I4, DISP_E_TYPEMISMATCH},
        {Variant(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH},  {Variant(u"True"), VT_I4, DISP_E_TYPEMISMATCH},
        {Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH},   {Variant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH},
        {Variant(int32_t(40000)), VT_I2, DISP_E_OVERFLOW}, {Variant(1e10), VT_I4, DISP_E_OVERFLOW},
        {Variant(int32_t(-1)), VT_UI1, DISP_E_OVERFLOW}, {Variant(std::vector<uint8_t>{1}), VT_I4, DISP_E_TYPEMISMATCH},
    };
    for (const Bad& b : bad) {
        try {
            b.from.ChangeType(b.to);
            // Reached only when ChangeType returned without throwing.
            ADD_FAILURE() << "converted type " << b.from.Type() << " to " << b.to;
        } catch (const EVariantError& e) {
            EXPECT_EQ(e.Code(), b.code);
        }
    }
}

TEST(ComVariant, TextIsConvertedBetweenGbkAndBstr) {
    const AnsiString gbk = G("系统提示 A1");
    // Variant::Text gives a VT_BSTR whose Str() matches the wide literal, and ToAnsi returns the
    // same bytes it started from.
    Variant v = Variant::Text(gbk);
    EXPECT_EQ(v.Type(), VT_BSTR);
    EXPECT_EQ(v.Str(), u"系统提示 A1");
    EXPECT_EQ(v.ToAnsi(), gbk);
    EXPECT_EQ(FromBstr(ToBstr(gbk)), gbk);
    EXPECT_EQ(Variant(int32_t(-5)).ToAnsi(), "-5");
}

TEST(ComVariant, ReferencesReadAndWriteTheCallersValue) {
    int16_t key = 'a';
    Variant ref = Variant::Ref(&key);
    EXPECT_EQ(ref.Type(), VT_I2 | VT_BYREF);
    EXPECT_EQ(ref.Deref(), Variant(int16_t('a')));
    ref.AssignThroughRef(Variant(int32_t(0)));
    EXPECT_EQ(key, 0);
    // 70000 is outside the int16 range, so the write throws and the caller's variable keeps the 0
    // written before.
    EXPECT_THROW(ref.AssignThroughRef(Variant(int32_t(70000))), EVariantError);
    EXPECT_EQ(key, 0);

    BSTR text = u"old";
    // The source is converted to the referenced type first, so the integer 12 arrives as the text
    // "12".
    Variant::Ref(&text).AssignThroughRef(Variant(int32_t(12)));
    EXPECT_EQ(text, u"12");

    Variant inner(int32_t(1));
    Variant outer = Variant::Ref(&inner);
    outer.AssignThroughRef(Variant(u"x"));
    EXPECT_EQ(inner, Variant(u"x"));  // a VARIANT reference takes the value with its type

    std::vector<uint8_t> packet{1, 2, 3};
    Variant bytes = Variant::Ref(&packet);
    EXPECT_EQ(bytes.ToBytes(), packet);
    bytes.AssignThroughRef(Variant(std::vector<uint8_t>{9}));
    EXPECT_EQ(packet, std::vector<uint8_t>{9});

    // A Variant that is not a reference has no target to write to, so AssignThroughRef throws.
    EXPECT_THROW(Variant(int32_t(1)).AssignThroughRef(Variant(int32_t(2))), EVariantError);
}

TEST(ComVariant, ByteArraysAndMissingArguments) {
    Variant packet(std::vector<uint8_t>{0, 255, 7});
    // A byte vector becomes VT_ARRAY | VT_UI1, and a copy reads back the same three bytes.
    EXPECT_EQ(packet.Type(), VT_ARRAY | VT_UI1);
    Variant copy = packet;
    EXPECT_EQ(copy.ToBytes(), (std::vector<uint8_t>{0, 255, 7}));
    // Only Variant::Missing() reports IsMissing here; an E_FAIL error value and an empty Variant
    // do not.
    EXPECT_TRUE(Variant::Missing().IsMissing());
    EXPECT_FALSE(Variant::Error(E_FAIL).IsMissing());
    EXPECT_FALSE(Variant().IsMissing());
}
