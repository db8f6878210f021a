/*
 * Finds the glyph ids at which a font's GSUB or GPOS lookups can begin, by walking each table from
 * its script and feature lists down to coverage tables. A Reader first gathers feature indices
 * (the required feature of every script and language system, plus each listed feature that
 * OffByDefault lets through), then the lookups of those features, then marks the first coverage of
 * each lookup subtable. The GSUB and GPOS Readers mark the same bit vector. Table does every read
 * and reports any offset past the end, and any such failure makes FromTables return nullopt.
 */
#include "platform/gdi/shaping_triggers.h"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <set>

namespace plat {
namespace {

// Features a shaper applies to horizontal text only on request, or only around characters
// that never take the character-map path (U+2044 for fractions).
constexpr std::string_view kOffByDefault[] = {
    "aalt", "afrc", "c2pc", "c2sc", "case", "cswh", "dlig", "dnom", "expt", "frac", "fwid", "halt",
    "hist", "hlig", "hngl", "hojo", "hwid", "ital", "jalt", "jp04", "jp78", "jp83", "jp90", "lfbd",
    "lnum", "mgrk", "nalt", "nlck", "numr", "onum", "opbd", "ordn", "ornm", "palt", "pcap", "pkna",
    "pnum", "pwid", "qwid", "rtbd", "ruby", "salt", "sinf", "size", "smcp", "smpl", "subs", "sups",
    "swsh", "titl", "tnum", "trad", "twid", "unic", "valt", "vert", "vhal", "vjmo", "vkna", "vkrn",
    "vpal", "vrt2", "vrtr", "zero"};

// A tag counts as off when it is in the list, or when it starts with "ss" or "cv" followed by a
// digit; for example "ss03" and "cv12" are both off.
bool OffByDefault(std::string_view tag) {
    if (tag.size() == 4 && ((tag.substr(0, 2) == "ss" && tag[2] >= '0' && tag[2] <= '9') ||
                            (tag.substr(0, 2) == "cv" && tag[2] >= '0' && tag[2] <= '9')))
        return true;
    return std::find(std::begin(kOffByDefault), std::end(kOffByDefault), tag) != std::end(kOffByDefault);
}

// Big-endian reads that fail on any offset outside the table.
class Table {
public:
    explicit Table(std::string_view bytes) : bytes_(bytes) {}
    // Reads two bytes big-endian; for bytes 0x01 0x02 at `at` it yields 0x0102 = 258. Returns
    // false and leaves v untouched when the two bytes do not both lie inside the table.
    bool U16(size_t at, unsigned& v) const {
        if (at + 2 > bytes_.size()) return false;
        v = (static_cast<unsigned char>(bytes_[at]) << 8) | static_cast<unsigned char>(bytes_[at + 1]);
        return true;
    }
    bool U32(size_t at, uint32_t& v) const {
        unsigned hi, lo;
        if (!U16(at, hi) || !U16(at + 2, lo)) return false;
        v = (uint32_t{hi} << 16) | lo;
        return true;
    }
    // An empty view signals an out-of-range tag, and callers treat it as failure.
    std::string_view Tag(size_t at) const { return at + 4 <= bytes_.size() ? bytes_.substr(at, 4) : std::string_view(); }
    bool empty() const { return bytes_.empty(); }

private:
    std::string_view bytes_;
};

class Reader {
public:
    Reader(std::string_view bytes, bool positioning, std::vector<bool>& glyphs)
        : t_(bytes), positioning_(positioning), glyphs_(glyphs) {}

    // A font without the table yields an empty view, which adds no glyphs and is not an error. The
    // three list offsets sit after the 4-byte version field, and each is relative to the table
    // start.
    bool Read() {
        if (t_.empty()) return true;
        unsigned scriptList, featureList, lookupList;
        if (!t_.U16(4, scriptList) || !t_.U16(6, featureList) || !t_.U16(8, lookupList)) return false;
        std::set<unsigned> features;
        if (!RequiredFeatures(scriptList, features) || !DefaultFeatures(featureList, features)) return false;
        std::set<unsigned> lookups;
        // The sets remove duplicates, so a lookup shared by several features is walked only once.
        for (unsigned f : features)
            if (!FeatureLookups(featureList, f, lookups)) return false;
        for (unsigned l : lookups)
            if (!Lookup(lookupList, l)) return false;
        return true;
    }

private:
    bool RequiredFeatures(size_t list, std::set<unsigned>& out) const {
        unsigned scripts;
        if (!t_.U16(list, scripts)) return false;
        for (unsigned s = 0; s < scripts; ++s) {
            unsigned offset, defaultLang, langs;
            // Script records are 6 bytes each (a 4-byte tag, then a 2-byte offset), so the offset
            // of record s is at list + 2 + 6s + 4; for s = 1 that is list + 12.
            if (!t_.U16(list + 2 + 6 * s + 4, offset)) return false;
            const size_t script = list + offset;
            if (!t_.U16(script, defaultLang) || !t_.U16(script + 2, langs)) return false;
            // A zero offset means the script has no default language system.
            if (defaultLang && !Required(script + defaultLang, out)) return false;
            for (unsigned l = 0; l < langs; ++l) {
                unsigned lang;
                if (!t_.U16(script + 4 + 6 * l + 4, lang) || !Required(script + lang, out)) return false;
            }
        }
        return true;
    }
    bool Required(size_t langSys, std::set<unsigned>& out) const {
        unsigned index;
        if (!t_.U16(langSys + 2, index)) return false;
        // 0xFFFF at byte 2 of a language system means it requires no feature.
        if (index != 0xFFFF) out.insert(index);
        return true;
    }
    bool DefaultFeatures(size_t list, std::set<unsigned>& out) const {
        unsigned count;
        if (!t_.U16(list, count)) return false;
        for (unsigned f = 0; f < count; ++f) {
            const std::string_view tag = t_.Tag(list + 2 + 6 * f);
            if (tag.empty()) return false;
            // The feature index is the record's position in the list, which is the same numbering
            // that language systems and FeatureLookups use.
            if (!OffByDefault(tag)) out.insert(f);
        }
        return true;
    }
    bool FeatureLookups(size_t list, unsigned feature, std::set<unsigned>& out) const {
        unsigned offset, count;
        // The Feature table's lookup count is at byte 2 (after its params offset), and the lookup
        // indices follow from byte 4.
        if (!t_.U16(list + 2 + 6 * feature + 4, offset) || !t_.U16(list + offset + 2, count)) return false;
        for (unsigned i = 0; i < count; ++i) {
            unsigned index;
            if (!t_.U16(list + offset + 4 + 2 * i, index)) return false;
            out.insert(index);
        }
        return true;
    }
    bool Lookup(size_t list, unsigned index) {
        unsigned offset, type, subtables;
        if (!t_.U16(list + 2 + 2 * index, offset)) return false;
        const size_t lookup = list + offset;
        // The lookup flag at byte 2 is skipped, and subtable offsets start at byte 6, relative to
        // the lookup table.
        if (!t_.U16(lookup, type) || !t_.U16(lookup + 4, subtables)) return false;
        for (unsigned s = 0; s < subtables; ++s) {
            unsigned sub;
            if (!t_.U16(lookup + 6 + 2 * s, sub) || !Subtable(lookup + sub, type, true)) return false;
        }
        return true;
    }
    // The coverage of the glyph at which the subtable's rule starts.
    bool Subtable(size_t at, unsigned type, bool extensionAllowed) {
        unsigned format;
        if (!t_.U16(at, format)) return false;
        // Lookup type numbers differ by table: contextual is 5 in GSUB and 7 in GPOS, chained is
        // one higher, and extension is 7 in GSUB and 9 in GPOS.
        const unsigned context = positioning_ ? 7 : 5, chained = context + 1, extension = positioning_ ? 9 : 7;
        if (type == extension) {
            unsigned realType;
            uint32_t offset;
            // The 32-bit offset is relative to the extension subtable itself. Passing false makes
            // an extension that points to another extension fail.
            if (!extensionAllowed || !t_.U16(at + 2, realType) || !t_.U32(at + 4, offset)) return false;
            return Subtable(at + offset, realType, false);
        }
        unsigned coverage;
        if ((type == context || type == chained) && format == 3) {
            size_t first = at + 6;  // context: glyph count, lookup count, then the coverages
            if (type == chained) {
                unsigned backtrack;
                if (!t_.U16(at + 2, backtrack)) return false;
                // With a backtrack count of 2, the input count is at at + 8 and the first input
                // coverage offset is at at + 10.
                first = at + 4 + 2 * backtrack + 2;  // past the backtrack coverages and the input count
            }
            if (!t_.U16(first, coverage)) return false;
        } else if (!t_.U16(at + 2, coverage)) {
            return false;
        }
        return Coverage(at + coverage);
    }
    // The format is checked only inside the loop, so a coverage with a count of 0 passes whatever
    // its format.
    bool Coverage(size_t at) {
        unsigned format, count;
        if (!t_.U16(at, format) || !t_.U16(at + 2, count)) return false;
        for (unsigned i = 0; i < count; ++i) {
            if (format == 1) {
                unsigned glyph;
                if (!t_.U16(at + 4 + 2 * i, glyph)) return false;
                // Glyph ids are 16-bit, so any value indexes inside the 65536-entry vector.
                glyphs_[glyph] = true;
            } else if (format == 2) {
                unsigned first, last;
                // Range records are 6 bytes each (start, end, start coverage index), and a range
                // from 10 to 12 marks glyphs 10, 11 and 12.
                if (!t_.U16(at + 4 + 6 * i, first) || !t_.U16(at + 6 + 6 * i, last) || last < first) return false;
                std::fill(glyphs_.begin() + first, glyphs_.begin() + last + 1, true);
            } else {
                return false;
            }
        }
        return true;
    }

    Table t_;
    bool positioning_;
    std::vector<bool>& glyphs_;
};

}  // namespace

std::optional<ShapingTriggers> ShapingTriggers::FromTables(std::string_view gsub, std::string_view gpos) {
    ShapingTriggers triggers;
    // GSUB is read first; if it fails, GPOS is not read. Glyphs marked before a failure are
    // dropped with the returned nullopt.
    if (!Reader(gsub, false, triggers.glyphs_).Read() || !Reader(gpos, true, triggers.glyphs_).Read()) return std::nullopt;
    return triggers;
}

}  // namespace plat
