// XML data packets: <DATAPACKET Version="2.0"> with METADATA/FIELDS/FIELD and ROWDATA/ROW.
// Written as UTF-8; read as UTF-8, or as GBK when the prolog declares a GBK-family encoding
// (or declares none and the bytes are not UTF-8), as older installations wrote them.
#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/data/dataset.h"

namespace plat {
namespace {

// Same limits as the binary codec: FIELD elements per packet and bytes per field name.
constexpr size_t kMaxFields = 4096;
constexpr size_t kMaxNameBytes = 1024;

// Messages are built in UTF-8 and raised as GBK, as every message is.
[[noreturn]] void Bad(const std::string& what) { throw EDatabaseError(ToGbk("Invalid data packet: " + what)); }

// Checks structure only. The lead byte gives the sequence length (1 to 4), C0 and C1 leads are
// refused, and each following byte must be a 10xxxxxx continuation. A sequence running past the
// end fails.
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        if (n == 2 && c < 0xC2) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The encoding named in the XML declaration, lower case; empty when none is declared.
std::string DeclaredEncoding(std::string_view s) {
    // Leading blanks are skipped; anything else before <?xml means there is no declaration.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    if (s.substr(i, 5) != "<?xml") return std::string();
    // Only the declaration up to ?> is searched, so a later "encoding" in the document is ignored.
    size_t end = s.find("?>", i);
    if (end == std::string_view::npos) return std::string();
    std::string_view decl = s.substr(i, end - i);
    size_t p = decl.find("encoding");
    if (p == std::string_view::npos) return std::string();
    // Either quote kind may open the value, and the closing quote must match it, so encoding='GBK'
    // gives gbk.
    p = decl.find_first_of("\"'", p);
    if (p == std::string_view::npos) return std::string();
    size_t q = decl.find(decl[p], p + 1);
    if (q == std::string_view::npos) return std::string();
    return LowerAscii(decl.substr(p + 1, q - p - 1));
}

bool IsGbkName(const std::string& enc) {
    return enc == "gbk" || enc == "gb2312" || enc == "gb18030" || enc == "cp936" || enc == "x-gbk" ||
           enc == "windows-936" || enc == "euc-cn";
}

// The packet as UTF-8 text.
std::string PacketText(std::string_view bytes) {
    // A UTF-8 byte-order mark settles the encoding: the mark is dropped and the rest is kept
    // without checking the declaration.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
    std::string enc = DeclaredEncoding(bytes);
    if (IsGbkName(enc)) return FromGbk(bytes);
    // Without a declaration, valid UTF-8 is kept and any other bytes are taken as GBK.
    if (enc.empty()) return ValidUtf8(bytes) ? std::string(bytes) : FromGbk(bytes);
    // A declared UTF-8 or ASCII text must really be valid UTF-8; any other declared encoding is
    // refused below.
    if (enc == "utf-8" || enc == "utf8" || enc == "us-ascii" || enc == "ascii") {
        if (!ValidUtf8(bytes)) Bad("the XML text is not valid UTF-8");
        return std::string(bytes);
    }
    Bad("unsupported XML encoding '" + enc + "'");
}

// ---- type mapping ----

struct XmlType {
    // nullptr for a type with no XML form, which makes WriteXmlPacket raise.
    const char* fieldtype;
    const char* subtype;  // nullptr: none
};

// The writer's mapping. Several types share a fieldtype and differ only by SUBTYPE; for example,
// i4 with Autoinc is ftAutoInc.
XmlType XmlTypeOf(TFieldType t) {
    switch (t) {
        case ftString: return {"string", nullptr};
        case ftFixedChar: return {"string", "FixedChar"};
        case ftWideString: return {"string.uni", nullptr};
        case ftSmallint: return {"i2", nullptr};
        case ftInteger: return {"i4", nullptr};
        case ftWord: return {"ui2", nullptr};
        case ftAutoInc: return {"i4", "Autoinc"};
        case ftLargeint: return {"i8", nullptr};
        case ftFloat: return {"r8", nullptr};
        case ftCurrency: return {"r8", "Money"};
        case ftBCD: return {"fixed", nullptr};
        case ftDate: return {"date", nullptr};
        case ftTime: return {"time", nullptr};
        case ftDateTime: return {"dateTime", nullptr};
        case ftBoolean: return {"boolean", nullptr};
        case ftMemo: return {"bin.hex", "Text"};
        case ftFmtMemo: return {"bin.hex", "Formatted"};
        case ftBlob: return {"bin.hex", "Binary"};
        case ftGraphic: return {"bin.hex", "Graphics"};
        default: return {nullptr, nullptr};
    }
}

// Inverse of XmlTypeOf, also accepting forms the writer never emits: i1 and ui1 become ftSmallint,
// ui4 becomes ftLargeint so its range fits, r4 becomes float, fixedFMT becomes BCD and SQLdateTime
// becomes date-time. A bin.hex with an unknown or missing SUBTYPE becomes ftBlob. ftUnknown makes
// the caller refuse the field.
TFieldType FieldTypeOf(const std::string& type, const std::string& sub) {
    if (type == "string") return sub == "FixedChar" ? ftFixedChar : ftString;
    if (type == "string.uni") return ftWideString;
    if (type == "i1" || type == "ui1" || type == "i2") return ftSmallint;
    if (type == "i4") return sub == "Autoinc" ? ftAutoInc : ftInteger;
    if (type == "ui2") return ftWord;
    if (type == "ui4" || type == "i8") return ftLargeint;
    if (type == "r8" || type == "r4") return sub == "Money" ? ftCurrency : ftFloat;
    if (type == "fixed" || type == "fixedFMT") return ftBCD;
    if (type == "date") return ftDate;
    if (type == "time") return ftTime;
    if (type == "dateTime" || type == "SQLdateTime") return ftDateTime;
    if (type == "boolean") return ftBoolean;
    if (type == "bin.hex") {
        if (sub == "Text" || sub == "WideText") return ftMemo;
        if (sub == "Formatted") return ftFmtMemo;
        if (sub == "Graphics") return ftGraphic;
        return ftBlob;
    }
    return ftUnknown;
}

// ---- value text ----

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 with '=' padding: every 3 bytes give 4 characters, so the 2 bytes "ab" give YWI=.
std::string Base64Encode(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= static_cast<uint8_t>(in[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        // In a short final group, the missing bytes count as zeros, and the characters only they
        // would fill become '='.
        out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kBase64[v & 63] : '=';
    }
    return out;
}

// Fails on a character outside the alphabet, on data after padding, or on a dangling final
// character. Blanks and line breaks anywhere are skipped, so wrapped text decodes.
bool Base64Decode(std::string_view in, std::string& out) {
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    for (char ch : in) {
        if (ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t') continue;
        if (ch == '=') {
            ++pad;
            continue;
        }
        if (pad) return false;  // data after padding
        const char* p = std::strchr(kBase64, ch);
        // strchr matches the string's own terminator for a NUL character, so NUL must be refused
        // separately.
        if (!p || ch == '\0') return false;
        acc = (acc << 6) | static_cast<uint32_t>(p - kBase64);
        bits += 6;
        // Each character adds 6 bits, and a byte is emitted from the top of the pending bits as
        // soon as 8 are pending.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // YWI= leaves 2 pending bits and gives two bytes; a lone Y leaves 6 and fails.
    return pad <= 2 && bits < 6;
}

// Trims spaces only, not tabs or line breaks.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool ParseInt(std::string_view s, int64_t& v) {
    s = Trim(s);
    // from_chars refuses a leading '+', so it is removed here; a '-' is handled by from_chars
    // itself.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The trimmed text must be non-empty and fully consumed. "12x" fails, the empty value of an
    // absent attribute fails, and out-of-range numbers fail through ec.
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool ParseFloat(std::string_view s, double& v) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars accepts spellings of infinity and NaN, so the isfinite test refuses them.
    return ec == std::errc() && p == s.data() + s.size() && !s.empty() && std::isfinite(v);
}

// Reads exactly count decimal digits from pos; fails if they run past the end or one is not a
// digit.
bool Digits(std::string_view s, size_t pos, size_t count, int& v) {
    if (pos + count > s.size()) return false;
    v = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    return true;
}

// "yyyymmdd"
bool ParseDate(std::string_view s, double& v) {
    int y, m, d;
    // Exactly eight digits; TryEncodeDate then refuses impossible months and days.
    if (s.size() != 8 || !Digits(s, 0, 4, y) || !Digits(s, 4, 2, m) || !Digits(s, 6, 2, d)) return false;
    return TryEncodeDate(y, m, d, v);
}

// "hh:mm:ss" followed by up to three digits of milliseconds (also after a point), or "hh:mm".
bool ParseTime(std::string_view s, double& v) {
    int h, n, sec = 0, ms = 0;
    // Hours and minutes are required; the length test runs before s[2] is read.
    if (!Digits(s, 0, 2, h) || s.size() < 5 || s[2] != ':' || !Digits(s, 3, 2, n)) return false;
    size_t pos = 5;
    if (pos < s.size()) {
        if (s[pos] != ':' || !Digits(s, pos + 1, 2, sec)) return false;
        pos += 3;
        // The point before milliseconds is optional, so both 12:30:05.5 and 12:30:05500 are read
        // as 500 ms.
        if (pos < s.size() && s[pos] == '.') ++pos;
        size_t digits = s.size() - pos;
        if (digits > 3 || (digits > 0 && !Digits(s, pos, digits, ms))) return false;
        // Fewer than three digits are a fraction of a second: 5 becomes 500 and 12 becomes 120.
        for (size_t k = digits; k < 3 && digits > 0; ++k) ms *= 10;
    }
    if (h > 23 || n > 59 || sec > 59 || ms > 999) return false;
    v = EncodeTime(h, n, sec, ms);
    return true;
}

bool ParseDateTime(std::string_view s, double& v) {
    double date = 0, time = 0;
    if (!ParseDate(s.substr(0, 8), date)) return false;
    if (s.size() > 8) {
        if (s[8] != 'T' || !ParseTime(s.substr(9), time)) return false;
    }
    // The time moves away from zero on a negative date, so date -1 with time 0.25 gives -1.25,
    // keeping the fraction as the time of day in TDateTime form.
    v = date < 0 ? date - time : date + time;
    return true;
}

// Keeps the last two digits only, so 123 gives "23".
std::string Two(int v) { return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

std::string DateText(double v) {
    int y, m, d;
    DecodeDate(v, y, m, d);
    // Four-digit year from the thousands, hundreds and last two digits, then month and day, the
    // yyyymmdd form ParseDate reads.
    return std::to_string(y / 1000) + std::to_string(y / 100 % 10) + Two(y % 100) + Two(m) + Two(d);
}

std::string TimeText(double v) {
    int h, n, s, ms;
    DecodeTime(v, h, n, s, ms);
    // Milliseconds follow the seconds as three digits with no point; 5 ms gives 12:30:05005, which
    // ParseTime reads back.
    return Two(h) + ":" + Two(n) + ":" + Two(s) + std::to_string(ms / 100) + Two(ms % 100);
}

std::string NumberText(double v) {
    char buf[64];
    // to_chars without a precision writes the shortest text that reads back to the same double,
    // with no locale.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

// Turns one attribute's UTF-8 text into the stored form for the column type. Every failure raises
// through bad, which quotes at most 64 bytes of the text. Range and size are left to
// CheckPacketValue.
FieldValue ParseValue(const TFieldDef& def, const char* text) {
    std::string_view s(text);
    auto bad = [&]() -> FieldValue { Bad("'" + std::string(s.substr(0, 64)) + "' is not a valid value of field '" + FromGbk(def.Name) + "'"); };
    switch (def.DataType) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftMemo:
        case ftFmtMemo:
            // Memos are bin.hex in the metadata but carried as plain text here, like strings, and
            // stored as GBK.
            return ToGbk(s);
        case ftBlob:
        case ftGraphic: {
            std::string bytes;
            if (!Base64Decode(s, bytes)) return bad();
            return bytes;
        }
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint: {
            int64_t v;
            // All integer types parse as int64_t; the caller's CheckPacketValue then narrows the
            // range per type.
            if (!ParseInt(s, v)) return bad();
            return v;
        }
        case ftFloat:
        case ftCurrency:
        case ftBCD: {
            double v;
            if (!ParseFloat(s, v)) return bad();
            return v;
        }
        case ftDate:
        case ftTime:
        case ftDateTime: {
            double v = 0;
            bool ok = def.DataType == ftDate ? ParseDate(s, v) : def.DataType == ftTime ? ParseTime(s, v) : ParseDateTime(s, v);
            if (!ok) return bad();
            return v;
        }
        case ftBoolean:
            // TRUE or FALSE in any letter case; ValueText writes upper case.
            if (SameTextAscii(s, "TRUE")) return true;
            if (SameTextAscii(s, "FALSE")) return false;
            return bad();
        default:
            return bad();
    }
}

// Inverse of ParseValue, chosen by the stored alternative. Blob and graphic bytes go out as
// base64, other texts are converted from GBK to UTF-8, and integers are written in decimal.
std::string ValueText(const TFieldDef& def, const FieldValue& value) {
    if (auto* s = std::get_if<AnsiString>(&value))
        return (def.DataType == ftBlob || def.DataType == ftGraphic) ? Base64Encode(*s) : FromGbk(*s);
    if (auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
    if (auto* b = std::get_if<bool>(&value)) return *b ? "TRUE" : "FALSE";
    // Any other alternative must be a double here: date types get their text forms, all others get
    // NumberText.
    double d = std::get<double>(value);
    if (def.DataType == ftDate) return DateText(d);
    if (def.DataType == ftTime) return TimeText(d);
    if (def.DataType == ftDateTime) return DateText(d) + "T" + TimeText(d);
    return NumberText(d);
}

// A name that can stand as an XML attribute name as it is (UTF-8).
bool IsPlainXmlName(const std::string& name) {
    // RowState is excluded because the reader takes that attribute as the row's change state, not
    // as a field.
    if (name.empty() || name == "RowState") return false;
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // The first byte must be a letter, an underscore or a byte of a multibyte UTF-8 character;
        // digits, '-' and '.' may follow. Names with spaces or colons fail and get a generated
        // attribute.
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!(letter || (i > 0 && other))) return false;
    }
    return true;
}

// Collects pugixml's output in a string, so the caller can put its own declaration in front.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

namespace {

// Parses text in place (the document points into it); each row's nodes are freed once read, so
// that the document shrinks while the rows grow.
DataPacket ParseXmlPacket(std::string text) {
    pugi::xml_document doc;
    // The document points into text, which this function owns, so text outlives doc. UTF-8 is
    // forced because PacketText has already converted the input.
    pugi::xml_parse_result parsed = doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) Bad(std::string("XML error at offset ") + std::to_string(parsed.offset) + ": " + parsed.description());
    pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "DATAPACKET") != 0) Bad("the root element is not DATAPACKET");
    pugi::xml_node fieldsNode = root.child("METADATA").child("FIELDS");
    if (!fieldsNode) Bad("METADATA/FIELDS is missing");

    DataPacket packet;
    // Maps each attrname to its column, so row attributes are matched by name.
    std::unordered_map<std::string, size_t> byAttr;
    TFieldDefs names;  // checks for empty and duplicate names
    for (pugi::xml_node f : fieldsNode.children()) {
        if (f.type() != pugi::node_element) continue;
        if (std::strcmp(f.name(), "FIELD") != 0) Bad(std::string("unexpected element ") + f.name() + " in FIELDS");
        if (packet.Fields.size() >= kMaxFields) Bad("too many fields");
        std::string attr = f.attribute("attrname").value();
        // fieldname, when present, holds the real name; otherwise the attribute name is the field
        // name.
        std::string real = f.attribute("fieldname") ? f.attribute("fieldname").value() : attr;
        if (attr.empty() || real.empty()) Bad("a field has no name");
        if (real.size() > kMaxNameBytes) Bad("a field name is too long");
        std::string type = f.attribute("fieldtype").value();
        std::string sub = f.attribute("SUBTYPE").value();
        TFieldDef def;
        def.Name = ToGbk(real);
        def.DataType = FieldTypeOf(type, sub);
        if (def.DataType == ftUnknown) Bad("field '" + real + "' has the unsupported type '" + type + "'");
        def.Required = SameTextAscii(f.attribute("required").value(), "true");
        int64_t width = 0;
        // An absent WIDTH has an empty value, which ParseInt refuses, so hasWidth is false. A
        // WIDTH that is present but not a number is an error.
        bool hasWidth = ParseInt(f.attribute("WIDTH").value(), width);
        if (f.attribute("WIDTH") && !hasWidth) Bad("field '" + real + "' has an invalid WIDTH");
        if (width < 0 || width > (1 << 21)) Bad("field '" + real + "' has an invalid WIDTH");
        if (def.DataType == ftString || def.DataType == ftFixedChar) {
            if (!hasWidth) Bad("field '" + real + "' has no WIDTH");
            def.Size = static_cast<int32_t>(width);
        } else if (def.DataType == ftWideString) {
            if (!hasWidth) Bad("field '" + real + "' has no WIDTH");
            // A wide text's WIDTH counts two bytes per character, so WIDTH 40 gives Size 20; the
            // writer doubles it back.
            def.Size = static_cast<int32_t>(width / 2);
        } else if (def.DataType == ftBCD) {
            int64_t decimals = 0;
            if (f.attribute("DECIMALS") && !ParseInt(f.attribute("DECIMALS").value(), decimals))
                Bad("field '" + real + "' has invalid DECIMALS");
            // For BCD, DECIMALS becomes Size and WIDTH becomes Precision, each bounded before
            // narrowing to int32_t.
            if (decimals < 0 || decimals > 32 || width > 64) Bad("field '" + real + "' has invalid DECIMALS");
            def.Size = static_cast<int32_t>(decimals);
            def.Precision = static_cast<int32_t>(width);
        }
        try {
            names.Add(def);
            CheckPacketField(def);
        } catch (const EDatabaseError& e) {
            Bad(FromGbk(e.Message()));
        }
        // Rows are matched by attribute, so fields with different real names may still not share
        // one attrname.
        if (!byAttr.emplace(attr, packet.Fields.size()).second) Bad("two fields share the attribute '" + attr + "'");
        packet.Fields.push_back(def);
    }
    if (packet.Fields.empty()) Bad("no fields");

    // Rows; a change log (RowState) is merged: deleted rows dropped, changes applied.
    const size_t width = packet.Fields.size();
    // Caps rows times fields in proportion to the text, so a short packet of many empty ROW
    // elements can't build a huge table. 100 bytes of text allow 66336 cells, or 6633 rows of 10
    // fields.
    const size_t maxCells = text.size() * 8 + 65536;
    size_t rowIndex = 0;
    bool lastWasOriginal = false;
    auto readRow = [&](pugi::xml_node r) {
        if (r.type() != pugi::node_element) return;
        if (std::strcmp(r.name(), "ROW") != 0) Bad(std::string("unexpected element ") + r.name() + " in ROWDATA");
        ++rowIndex;
        int64_t state = 0;
        if (pugi::xml_attribute rs = r.attribute("RowState"); rs && !ParseInt(rs.value(), state))
            Bad("row " + std::to_string(rowIndex) + " has an invalid RowState");
        // RowState 8 marks a change to the original row just before it (a row with bit 1 and
        // without bit 8). Its attributes then overwrite that row instead of starting a new one;
        // without such an original, it becomes a row of its own.
        bool change = (state & 8) != 0 && lastWasOriginal && !packet.Rows.empty();
        // Only an original row can take the next change, so a second change in a row starts a new
        // row.
        lastWasOriginal = (state & 1) != 0 && (state & 8) == 0;
        // RowState 2 drops the row and ends any pending original.
        if ((state & 2) != 0) {
            lastWasOriginal = false;
            return;
        }
        if (!change) {
            if ((packet.Rows.size() + 1) * width > maxCells) Bad("too many rows for the size of the packet");
            packet.Rows.emplace_back(width);
        }
        std::vector<FieldValue>& row = packet.Rows.back();
        // Attributes that name no field, RowState included, are ignored. A field without an
        // attribute stays null, or keeps the original's value in a change.
        for (pugi::xml_attribute a : r.attributes()) {
            auto it = byAttr.find(a.name());
            if (it == byAttr.end()) continue;
            const TFieldDef& def = packet.Fields[it->second];
            FieldValue v = ParseValue(def, a.value());
            try {
                CheckPacketValue(def, v);
            } catch (const EDatabaseError& e) {
                Bad("row " + std::to_string(rowIndex) + ": " + FromGbk(e.Message()));
            }
            row[it->second] = std::move(v);
        }
    };
    pugi::xml_node rowData = root.child("ROWDATA");
    // The next sibling is taken before the current row is removed, so the loop never follows a
    // removed node; each read row is then dropped from the document.
    for (pugi::xml_node r = rowData.first_child(), next; r; r = next) {
        next = r.next_sibling();
        readRow(r);
        rowData.remove_child(r);
    }
    return packet;
}

}  // namespace

// Converts to UTF-8 text first; the bytes the view points at stay with the caller.
DataPacket ReadXmlPacket(std::string_view bytes) { return ParseXmlPacket(PacketText(bytes)); }

DataPacket TakeXmlPacket(std::string bytes) {
    std::string text = PacketText(bytes);
    // Swapping with an empty string releases the capacity, which clear would keep, so the raw
    // bytes don't stay in memory during the parse.
    std::string().swap(bytes);
    return ParseXmlPacket(std::move(text));
}

// Builds the whole document in memory; a field without an XML type raises before anything is
// returned.
std::string WriteXmlPacket(const std::vector<TFieldDef>& fields, const PacketRows& rows) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("DATAPACKET");
    root.append_attribute("Version") = "2.0";
    pugi::xml_node meta = root.append_child("METADATA");
    pugi::xml_node list = meta.append_child("FIELDS");
    std::vector<std::string> attrs;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TFieldDef& def = fields[i];
        XmlType t = XmlTypeOf(def.DataType);
        if (!t.fieldtype) throw EDatabaseError("Field '" + def.Name + "' has an unsupported type");
        std::string name = FromGbk(def.Name);
        pugi::xml_node f = list.append_child("FIELD");
        std::string attr = name;
        // A name that can't be an attribute is written as _n, where n is its 1-based position,
        // with the real name in fieldname. Underscores are prefixed while the attribute equals any
        // field's real name, so field 3 next to a field named _3 gets __3.
        if (!IsPlainXmlName(name)) {
            attr = "_" + std::to_string(i + 1);
            auto taken = [&](const std::string& a) {
                for (const auto& d : fields)
                    if (FromGbk(d.Name) == a) return true;
                return false;
            };
            while (taken(attr)) attr = "_" + attr;
            f.append_attribute("fieldname") = name.c_str();
        }
        attrs.push_back(attr);
        f.append_attribute("attrname") = attr.c_str();
        f.append_attribute("fieldtype") = t.fieldtype;
        if (def.Required) f.append_attribute("required") = "true";
        if (t.subtype) f.append_attribute("SUBTYPE") = t.subtype;
        // WIDTH is written only for text types (in bytes, doubled for wide texts) and for BCD,
        // where it is the Precision and DECIMALS is the Size, as the reader expects.
        if (def.DataType == ftString || def.DataType == ftFixedChar)
            f.append_attribute("WIDTH") = def.Size;
        else if (def.DataType == ftWideString)
            f.append_attribute("WIDTH") = def.Size * 2;
        else if (def.DataType == ftBCD) {
            f.append_attribute("DECIMALS") = def.Size;
            f.append_attribute("WIDTH") = def.Precision;
        }
    }
    // An empty PARAMS element completes the METADATA.
    meta.append_child("PARAMS");
    pugi::xml_node data = root.append_child("ROWDATA");
    for (const auto* row : rows) {
        pugi::xml_node r = data.append_child("ROW");
        // A row shorter than the field list stops early, leaving the remaining values absent.
        for (size_t i = 0; i < fields.size() && i < row->size(); ++i) {
            const FieldValue& v = (*row)[i];
            // A null value is left out of the ROW, and the reader reads the missing attribute back
            // as null.
            if (std::holds_alternative<std::monostate>(v)) continue;
            std::string text = ValueText(fields[i], v);
            r.append_attribute(attrs[i].c_str()).set_value(text.c_str(), text.size());
        }
    }
    StringWriter w;
    // The declaration is written by hand, and format_no_declaration stops pugixml from adding
    // another. format_raw writes no indentation or line breaks.
    w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return w.out;
}

}  // namespace plat
