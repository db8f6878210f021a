// The glyphs of a font at which an OpenType shaper may start a substitution or a positioning.
// A text whose glyphs all lie outside this set comes out of shaping as its character map gives
// it: one glyph per character, each with its own advance.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace plat {

class ShapingTriggers {
public:
    // Read from the font's GSUB and GPOS tables (empty when the font has none): the first
    // coverage of every lookup of every feature except those a shaper leaves off for
    // horizontal text unless asked (vertical forms, stylistic sets, fractions, widths, ...),
    // and of every feature a script or language requires. nullopt when a table is malformed.
    static std::optional<ShapingTriggers> FromTables(std::string_view gsub, std::string_view gpos);

    bool Contains(unsigned glyph) const { return glyph >= glyphs_.size() || glyphs_[glyph]; }

private:
    std::vector<bool> glyphs_ = std::vector<bool>(65536, false);
};

}  // namespace plat
