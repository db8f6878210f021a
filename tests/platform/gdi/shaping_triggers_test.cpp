// Which glyphs of a font may start a substitution or a positioning: read from hand-made GSUB
// tables and from the fonts that stand in for 宋体 and for a kerned Latin face.
#include <gtest/gtest.h>

#include <QRawFont>

#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/gdi/shaping_triggers.h"

namespace {

void Put16(std::string& t, unsigned v) {
    t += static_cast<char>(v >> 8);
    t += static_cast<char>(v & 0xFF);
}

// A GSUB table with one feature (`tag`) in the default language of one script, holding one
// ligature lookup whose coverage is `glyph`; `required` makes the feature the language's
// required one; `extension` wraps the subtable in an extension lookup.
std::string Gsub(const char* tag, unsigned glyph, bool required = false, bool extension = false) {
    std::string t;
    Put16(t, 1), Put16(t, 0), Put16(t, 10), Put16(t, 30), Put16(t, 44);     // header
    Put16(t, 1), t += "DFLT", Put16(t, 8);                                  // script list at 10
    Put16(t, 4), Put16(t, 0);                                               // script at 18
    Put16(t, 0), Put16(t, required ? 0 : 0xFFFF), Put16(t, 1), Put16(t, 0);  // language at 22
    Put16(t, 1), t += tag, Put16(t, 8);                                     // feature list at 30
    Put16(t, 0), Put16(t, 1), Put16(t, 0);                                  // feature at 38
    Put16(t, 1), Put16(t, 4);                                               // lookup list at 44
    Put16(t, extension ? 7 : 4), Put16(t, 0), Put16(t, 1), Put16(t, 8);     // lookup at 48
    if (extension) Put16(t, 1), Put16(t, 4), Put16(t, 0), Put16(t, 8);      // extension at 56
    Put16(t, 1), Put16(t, 6), Put16(t, 0);                                  // ligature subtable
    Put16(t, 1), Put16(t, 1), Put16(t, glyph);                              // its coverage
    return t;
}

quint32 GlyphOf(const QRawFont& font, char16_t c) {
    const QChar ch(c);
    quint32 glyph = 0;
    int n = 1;
    font.glyphIndexesForChars(&ch, 1, &glyph, &n);
    return glyph;
}

std::string TableOf(const QRawFont& font, const char* tag) {
    const QByteArray bytes = font.fontTable(tag);
    return std::string(bytes.constData(), bytes.size());
}

QRawFont FontFor(const char* face) {
    LOGFONT lf{};
    lf.lfHeight = -12;
    lf.lfWeight = 400;
    SetFaceName(lf, G(face));
    return QRawFont::fromFont(plat::FontFromLogFont(lf));
}

}  // namespace

TEST(ShapingTriggers, FeaturesOnByDefaultOrRequiredCountTheRestDoNot) {
    struct Case {
        const char* tag;
        bool required, extension, triggers;
    };
    for (const Case& c : {Case{"liga", false, false, true}, Case{"ccmp", false, true, true}, Case{"dlig", false, false, false},
                          Case{"ss03", false, false, false}, Case{"vert", false, true, false}, Case{"vert", true, false, true}}) {
        const std::string gsub = Gsub(c.tag, 42, c.required, c.extension);
        const auto triggers = plat::ShapingTriggers::FromTables(gsub, {});
        ASSERT_TRUE(triggers) << c.tag;
        EXPECT_EQ(triggers->Contains(42), c.triggers) << c.tag << (c.required ? " required" : "");
        EXPECT_FALSE(triggers->Contains(41)) << c.tag;
    }
}

TEST(ShapingTriggers, NoTablesTriggerNothingAndCutTablesAreRefused) {
    const auto none = plat::ShapingTriggers::FromTables({}, {});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->Contains(1));
    const std::string gsub = Gsub("liga", 42);
    for (size_t cut : {size_t{6}, size_t{20}, size_t{40}, gsub.size() - 1})
        EXPECT_FALSE(plat::ShapingTriggers::FromTables(gsub.substr(0, cut), {})) << "cut at " << cut;
}

TEST(ShapingTriggers, SongTiSubstituteLeavesDigitsAndHanAloneButNotMarks) {
    const QRawFont font = FontFor("宋体");
    ASSERT_TRUE(font.isValid());
    const auto triggers = plat::ShapingTriggers::FromTables(TableOf(font, "GSUB"), TableOf(font, "GPOS"));
    ASSERT_TRUE(triggers);
    for (char16_t c : std::u16string(u"0123456789.,-商品名称合计"))
        EXPECT_FALSE(triggers->Contains(GlyphOf(font, c))) << int(c);
    EXPECT_TRUE(triggers->Contains(GlyphOf(font, u'\u0301')));  // a combining mark is positioned
}

TEST(ShapingTriggers, KernedLatinFaceTriggersAtItsKerningPairs) {
    const QRawFont font = FontFor("DejaVu Sans");
    ASSERT_TRUE(font.isValid());
    ASSERT_EQ(font.familyName(), "DejaVu Sans");
    const auto triggers = plat::ShapingTriggers::FromTables(TableOf(font, "GSUB"), TableOf(font, "GPOS"));
    ASSERT_TRUE(triggers);
    for (char16_t c : std::u16string(u"ATVWY")) EXPECT_TRUE(triggers->Contains(GlyphOf(font, c))) << char(c);
}
