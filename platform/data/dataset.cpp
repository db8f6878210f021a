/*
 * Implements an in-memory client data set. Records are owned in their natural order by records_,
 * and view_ holds pointers to the same records ordered by the active index. The state moves
 * between inactive, browse, edit, insert and calcFields. Edit and Insert copy into editBuffer_,
 * and only Post writes the buffer into a record. Every field read and write routes through
 * ReadValue and WriteValue, which choose among the calculated slots, the edit buffer and the
 * current record. Calculated fields are recomputed by OnCalcFields on each arrival at a record and
 * after each data write. Navigation and saving first call CheckBrowseMode, which posts or cancels
 * a pending edit. Packets are read and written in binary or XML form through the plat packet
 * functions.
 */
#include "platform/data/dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/files.h"

using plat::FieldValue;

namespace {

// FieldTypeEnumName indexes this table by the numeric field type, so the entries must follow
// TFieldType's order.
const char* const kTypeNames[] = {
    "ftUnknown",   "ftString",   "ftSmallint",  "ftInteger",   "ftWord",       "ftBoolean",  "ftFloat",
    "ftCurrency",  "ftBCD",      "ftDate",      "ftTime",      "ftDateTime",   "ftBytes",    "ftVarBytes",
    "ftAutoInc",   "ftBlob",     "ftMemo",      "ftGraphic",   "ftFmtMemo",    "ftParadoxOle", "ftDBaseOle",
    "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint",  "ftADT",      "ftArray",
    "ftReference", "ftDataSet",  "ftOraBlob",   "ftOraClob",   "ftVariant",    "ftInterface", "ftIDispatch",
    "ftGuid",      "ftTimeStamp", "ftFMTBcd"};

// How a type stores and converts its values.
enum class Cat { None, Text, Memo, Blob, Int, Float, Date, Bool };

// Types not listed, such as ftBytes or ftGuid, fall to Cat::None, which IsSupportedFieldType and
// CheckPacketField reject.
Cat CatOf(TFieldType t) {
    switch (t) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
            return Cat::Text;
        case ftMemo:
        case ftFmtMemo:
            return Cat::Memo;
        case ftBlob:
        case ftGraphic:
            return Cat::Blob;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
            return Cat::Int;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
            return Cat::Float;
        case ftDate:
        case ftTime:
        case ftDateTime:
            return Cat::Date;
        case ftBoolean:
            return Cat::Bool;
        default:
            return Cat::None;
    }
}

// Largest size of a text column, in bytes (characters for wide texts).
constexpr int32_t kMaxTextSize = 1 << 20;
// TDateTime of 0001-01-01 and of the day after 9999-12-31.
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTime = 2958466.0;

const char* const kFieldNotFound = "Field '%s' not found";
const char* const kNotEditing = "Dataset not in edit or insert mode";
const char* const kClosed = "Cannot perform this operation on a closed dataset";
const char* const kOpen = "Cannot perform this operation on an open dataset";
const char* const kEmpty = "Cannot perform this operation on an empty dataset";
const char* const kCalculating = "Cannot perform this operation while fields are being calculated";

// Only the first "%s" is replaced, and the inserted text is not scanned again. A pattern without
// "%s" comes back unchanged.
AnsiString Sub(const char* pattern, const AnsiString& a) {
    AnsiString s(pattern);
    size_t p = s.find("%s");
    if (p != AnsiString::npos) s.replace(p, 2, a);
    return s;
}

// ftLargeint is not listed and returns false, so it gets no range check beyond int64_t itself.
bool IntRange(TFieldType t, int64_t& lo, int64_t& hi) {
    switch (t) {
        case ftSmallint:
            lo = -32768, hi = 32767;
            return true;
        case ftWord:
            lo = 0, hi = 65535;
            return true;
        case ftInteger:
        case ftAutoInc:
            lo = INT32_MIN, hi = INT32_MAX;
            return true;
        default:
            return false;
    }
}

// Counts characters as CharLenAt splits the text, which is the unit that ftWideString sizes are
// measured in.
size_t CharCount(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i += plat::CharLenAt(s, i)) ++n;
    return n;
}

// The first `count` characters of a GBK text.
AnsiString FirstChars(const AnsiString& s, size_t count) {
    // i stops at a character boundary, or at the end of the text when it has fewer than count
    // characters.
    size_t i = 0;
    for (size_t n = 0; i < s.size() && n < count; ++n) i += plat::CharLenAt(s, i);
    return s.substr(0, i);
}

// Round to the nearest integer, ties to even, as the class library's Round does.
bool RoundToInt64(double v, int64_t& out) {
    if (!std::isfinite(v)) return false;
    double r = std::nearbyint(v);
    // 2^63 itself is rejected because it does not fit in int64_t, while -2^63 is allowed. So
    // 9.3e18 fails, and 2.5 rounds to 2.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
    out = static_cast<int64_t>(r);
    return true;
}

int32_t NarrowOrOverflow(int64_t v) {
    // Used by AsInteger to turn a 64-bit result into 32 bits, throwing EIntOverflow rather than
    // wrapping.
    if (v < INT32_MIN || v > INT32_MAX) throw EIntOverflow();
    return static_cast<int32_t>(v);
}

bool StartsWithCI(const AnsiString& text, const AnsiString& word) {
    // True when text is a non-empty prefix of word, ignoring case.
    return !text.empty() && text.size() <= word.size() && plat::SameTextAscii(text, word.substr(0, text.size()));
}

int CompareValues(const FieldValue& a, const FieldValue& b, bool caseInsensitive) {
    // Values of different kinds are ordered by their position in FieldValue.
    if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;  // null first
    if (auto* s = std::get_if<AnsiString>(&a)) {
        const AnsiString& t = std::get<AnsiString>(b);
        // Case-insensitive comparison uppercases ASCII letters only.
        int c = caseInsensitive ? plat::UpperAscii(*s).compare(plat::UpperAscii(t)) : s->compare(t);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (auto* i = std::get_if<int64_t>(&a)) {
        int64_t j = std::get<int64_t>(b);
        return *i < j ? -1 : *i > j ? 1 : 0;
    }
    if (auto* d = std::get_if<double>(&a)) {
        double e = std::get<double>(b);
        return *d < e ? -1 : *d > e ? 1 : 0;
    }
    if (auto* x = std::get_if<bool>(&a)) {
        bool y = std::get<bool>(b);
        // false sorts before true.
        return *x == y ? 0 : (*x ? 1 : -1);
    }
    return 0;
}

bool EndsWithXml(const AnsiString& name) {
    // Matches ".xml" in any letter case, so "a.XML" counts.
    return name.size() >= 4 && plat::SameTextAscii(std::string_view(name).substr(name.size() - 4), ".xml");
}

}  // namespace

// ---- type names and packet checks ----

namespace plat {

AnsiString FieldTypeEnumName(int type) {
    // Negative and too-large numbers both come back as "ftUnknown".
    if (type < 0 || type >= static_cast<int>(sizeof kTypeNames / sizeof kTypeNames[0])) return "ftUnknown";
    return kTypeNames[type];
}

bool IsSupportedFieldType(TFieldType type) { return CatOf(type) != Cat::None; }

void CheckPacketField(const TFieldDef& def) {
    if (def.Name.empty()) throw EDatabaseError("Field name missing");
    // Names are GBK text without control characters, so that every packet form can carry them.
    for (char c : def.Name)
        if (static_cast<unsigned char>(c) < 0x20) throw EDatabaseError("Invalid field name '" + def.Name + "'");
    // The name must come back unchanged from a round trip through UTF-8, so bytes that are not
    // valid GBK are rejected.
    if (ToGbk(FromGbk(def.Name)) != def.Name) throw EDatabaseError("Invalid field name '" + def.Name + "'");
    if (!IsSupportedFieldType(def.DataType))
        throw EDatabaseError("Field '" + def.Name + "' has an unsupported type " + FieldTypeEnumName(def.DataType));
    // A text size of 0 fails here, which is why CreateFieldFromDef and CreateDataSet turn 0 into
    // 20 before calling this.
    if (CatOf(def.DataType) == Cat::Text && (def.Size < 1 || def.Size > kMaxTextSize))
        throw EDatabaseError("Invalid field size of field '" + def.Name + "'");
    if (def.DataType == ftBCD && (def.Size < 0 || def.Size > 32 || def.Precision < 0 || def.Precision > 64))
        throw EDatabaseError("Invalid field size of field '" + def.Name + "'");
}

void CheckPacketValue(const TFieldDef& def, const FieldValue& value) {
    // A null value passes for every field type, including unsupported ones.
    if (std::holds_alternative<std::monostate>(value)) return;
    auto bad = [&](const char* what) { throw EDatabaseError(AnsiString(what) + " for field '" + def.Name + "'"); };
    switch (CatOf(def.DataType)) {
        case Cat::Text: {
            auto* s = std::get_if<AnsiString>(&value);
            if (!s) bad("Invalid value");
            // Wide-text sizes count characters, other texts count bytes.
            size_t len = def.DataType == ftWideString ? CharCount(*s) : s->size();
            if (len > static_cast<size_t>(def.Size)) bad("Text longer than the field size");
            return;
        }
        case Cat::Memo:
        case Cat::Blob:
            if (!std::holds_alternative<AnsiString>(value)) bad("Invalid value");
            return;
        case Cat::Int: {
            auto* i = std::get_if<int64_t>(&value);
            if (!i) bad("Invalid value");
            int64_t lo, hi;
            // Only types that IntRange knows are range-checked, so ftLargeint accepts any int64_t.
            if (IntRange(def.DataType, lo, hi) && (*i < lo || *i > hi)) bad("Value out of range");
            return;
        }
        case Cat::Float: {
            auto* d = std::get_if<double>(&value);
            if (!d || !std::isfinite(*d)) bad("Invalid value");
            return;
        }
        case Cat::Date: {
            auto* d = std::get_if<double>(&value);
            // The bounds allow -693593.5 but reject -693594 (kMinDateTime - 1) and kMaxDateTime
            // itself.
            if (!d || !std::isfinite(*d) || *d <= kMinDateTime - 1 || *d >= kMaxDateTime) bad("Invalid value");
            return;
        }
        case Cat::Bool:
            if (!std::holds_alternative<bool>(value)) bad("Invalid value");
            return;
        case Cat::None:
            bad("Unsupported type");
    }
}

bool LooksLikeXmlPacket(std::string_view bytes) {
    size_t i = 0;
    // A three-byte prefix is skipped when present, then blanks. Empty or all-blank input does not
    // look like XML and is read as binary.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    return i < bytes.size() && bytes[i] == '<';
}

}  // namespace plat

// ---- field definitions ----

void TFieldDefs::Add(const AnsiString& name, TFieldType type, int32_t size, bool required) {
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    def.Required = required;
    Add(def);
}

void TFieldDefs::Add(const TFieldDef& def) {
    if (def.Name.empty()) throw EDatabaseError("Field name missing");
    // Names compare ASCII case-insensitively, so "ID" and "id" count as duplicates.
    if (IndexOf(def.Name) >= 0) throw EDatabaseError("Duplicate field name '" + def.Name + "'");
    items_.push_back(def);
}

int TFieldDefs::IndexOf(const AnsiString& name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (plat::SameTextAscii(items_[i].Name, name)) return static_cast<int>(i);
    return -1;
}

// ---- fields ----

TField::TField(TClientDataSet* dataSet, TFieldDef def, TFieldKind kind, bool persistent)
    : dataSet_(dataSet), def_(std::move(def)), kind_(kind), persistent_(persistent) {}

int TField::Index() const {
    // Returns the field's position in the data set's field list, or -1 when the field is not
    // listed there.
    const auto& list = dataSet_->fieldList_;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == this) return static_cast<int>(i);
    return -1;
}

// Both accessors go through the data set, which decides between a calculated slot, the edit buffer
// and the current record.
const FieldValue& TField::Raw() const { return dataSet_->ReadValue(*this); }
void TField::Store(FieldValue value) { dataSet_->WriteValue(*this, std::move(value)); }

void TField::AccessError(const char* typeName) const {
    throw EDatabaseError("Cannot access field '" + def_.Name + "' as type " + typeName);
}

bool TField::IsNull() const { return std::holds_alternative<std::monostate>(Raw()); }
void TField::Clear() { Store(std::monostate{}); }
FieldValue TField::Value() const { return Raw(); }

AnsiString TField::AsString() const {
    const FieldValue& v = Raw();
    // A null value gives an empty string for every type.
    if (std::holds_alternative<std::monostate>(v)) return AnsiString();
    switch (CatOf(def_.DataType)) {
        case Cat::Text:
        case Cat::Memo:
        case Cat::Blob:
            return std::get<AnsiString>(v);
        case Cat::Int:
            return plat::IntToStr(std::get<int64_t>(v));
        case Cat::Float:
            return plat::FloatToStr(std::get<double>(v));
        case Cat::Date: {
            double d = std::get<double>(v);
            // Each date subtype uses its own formatter, and any other date type gets the combined
            // date-time form.
            if (def_.DataType == ftDate) return plat::DateToStr(d);
            if (def_.DataType == ftTime) return plat::TimeToStr(d);
            return plat::DateTimeToStr(d);
        }
        case Cat::Bool:
            return std::get<bool>(v) ? "True" : "False";
        case Cat::None:
            break;
    }
    return AnsiString();
}

AnsiString TField::DisplayText() const {
    Cat c = CatOf(def_.DataType);
    if (c == Cat::Memo || c == Cat::Blob) {
        // substr(2) drops the "ft" prefix. A null memo shows "(Memo)" and a filled one "(MEMO)";
        // ftGraphic shows "(Graphic)" or "(GRAPHIC)".
        AnsiString type = plat::FieldTypeEnumName(def_.DataType).substr(2);  // "Memo", "Blob", ...
        return "(" + (IsNull() ? type : plat::UpperAscii(type)) + ")";
    }
    return AsString();
}

int64_t TField::AsLargeInt() const {
    const FieldValue& v = Raw();
    // Null gives 0 and empty text gives 0. Floats round half to even, so 2.5 gives 2, and too
    // large a value throws EIntOverflow. Boolean, date, memo and blob fields raise an access
    // error.
    switch (CatOf(def_.DataType)) {
        case Cat::Text: {
            if (std::holds_alternative<std::monostate>(v)) return 0;
            const AnsiString& s = std::get<AnsiString>(v);
            return s.empty() ? 0 : plat::StrToInt64(s);
        }
        case Cat::Int:
            return std::holds_alternative<std::monostate>(v) ? 0 : std::get<int64_t>(v);
        case Cat::Float: {
            if (std::holds_alternative<std::monostate>(v)) return 0;
            int64_t r = 0;
            if (!RoundToInt64(std::get<double>(v), r)) throw EIntOverflow();
            return r;
        }
        default:
            AccessError("LargeInt");
    }
}

int32_t TField::AsInteger() const {
    Cat c = CatOf(def_.DataType);
    // Text parses straight to 32 bits with StrToInt instead of going through AsLargeInt.
    if (c == Cat::Text) {
        const FieldValue& v = Raw();
        if (std::holds_alternative<std::monostate>(v) || std::get<AnsiString>(v).empty()) return 0;
        return plat::StrToInt(std::get<AnsiString>(v));
    }
    if (c != Cat::Int && c != Cat::Float) AccessError("Integer");
    // A float field holding 3e9 rounds fine in AsLargeInt, then throws EIntOverflow here.
    return NarrowOrOverflow(AsLargeInt());
}

double TField::AsFloat() const {
    const FieldValue& v = Raw();
    bool null = std::holds_alternative<std::monostate>(v);
    switch (CatOf(def_.DataType)) {
        case Cat::Text: {
            if (null || std::get<AnsiString>(v).empty()) return 0.0;
            return plat::StrToFloat(std::get<AnsiString>(v));
        }
        case Cat::Int:
            return null ? 0.0 : static_cast<double>(std::get<int64_t>(v));
        case Cat::Float:
        case Cat::Date:
            // Date fields return their raw TDateTime number.
            return null ? 0.0 : std::get<double>(v);
        default:
            AccessError("Float");
    }
}

bool TField::AsBoolean() const {
    const FieldValue& v = Raw();
    bool null = std::holds_alternative<std::monostate>(v);
    switch (CatOf(def_.DataType)) {
        case Cat::Text: {
            if (null) return false;
            const AnsiString& s = std::get<AnsiString>(v);
            // True when the first character is T, t, Y or y, so "yes" gives true and "1" gives
            // false.
            return !s.empty() && std::strchr("TtYy", s[0]) != nullptr && s[0] != '\0';
        }
        case Cat::Bool:
            return null ? false : std::get<bool>(v);
        default:
            AccessError("Boolean");
    }
}

TDateTime TField::AsDateTime() const {
    // Only date fields convert, and a null date gives 0.
    if (CatOf(def_.DataType) != Cat::Date) AccessError("DateTime");
    const FieldValue& v = Raw();
    return std::holds_alternative<std::monostate>(v) ? 0.0 : std::get<double>(v);
}

void TField::StoreInteger(int64_t value) {
    int64_t lo, hi;
    // Example: 70000 into an ftSmallint field reports "70000 is not a valid value ... The allowed
    // range is -32768 to 32767".
    if (IntRange(def_.DataType, lo, hi) && (value < lo || value > hi))
        throw EDatabaseError(plat::IntToStr(value) + " is not a valid value for field '" + def_.Name +
                             "'. The allowed range is " + plat::IntToStr(lo) + " to " + plat::IntToStr(hi));
    Store(value);
}

void TField::SetAsString(const AnsiString& value) {
    switch (CatOf(def_.DataType)) {
        case Cat::Text: {
            // Cut to the size of the column (of the field when it has none).
            int32_t size = def_.Size;
            // A bound field uses its column's size rather than its own definition's size.
            if (column_ >= 0) size = dataSet_->columns_[static_cast<size_t>(column_)].Size;
            // Wide text is cut by characters; other text is cut by bytes at a character boundary.
            // Longer input is shortened silently, with no error.
            if (def_.DataType == ftWideString) Store(FirstChars(value, static_cast<size_t>(size)));
            else Store(value.substr(0, plat::CutOnCharBoundary(value, static_cast<size_t>(size))));
            return;
        }
        case Cat::Memo:
        case Cat::Blob:
            Store(value);
            return;
        case Cat::Int: {
            // For numeric, date and Boolean fields, an empty string stores null, while text fields
            // store the empty string itself.
            if (value.empty()) return Clear();
            int64_t v = 0;
            bool ok;
            // Only ftLargeint parses 64 bits. For ftInteger, "3000000000" fails as an invalid
            // integer, while "70000" in ftWord parses and then fails StoreInteger's range check.
            if (def_.DataType == ftLargeint) {
                ok = plat::TryStrToInt64(value, v);
            } else {
                int32_t i = 0;
                ok = plat::TryStrToInt(value, i);
                v = i;
            }
            if (!ok) throw EDatabaseError("'" + value + "' is not a valid integer value for field '" + def_.Name + "'");
            StoreInteger(v);
            return;
        }
        case Cat::Float: {
            if (value.empty()) return Clear();
            double d = 0;
            if (!plat::TryStrToFloat(value, d))
                throw EDatabaseError("'" + value + "' is not a valid floating point value for field '" + def_.Name +
                                     "'");
            // Going through SetAsFloat applies its finite-value check, and rounding for
            // integer-backed floats.
            SetAsFloat(d);
            return;
        }
        case Cat::Date: {
            if (value.empty()) return Clear();
            TDateTime d = def_.DataType == ftDate   ? plat::StrToDate(value)
                          : def_.DataType == ftTime ? plat::StrToTime(value)
                                                    : plat::StrToDateTime(value);
            // SetAsDateTime applies the range check and cuts the value down to the date or time
            // part.
            SetAsDateTime(d);
            return;
        }
        case Cat::Bool: {
            if (value.empty()) return Clear();
            // False is tried first. Any non-empty prefix matches, so "f" and "TR" work, while
            // "yes" throws.
            if (StartsWithCI(value, "False")) return SetAsBoolean(false);
            if (StartsWithCI(value, "True")) return SetAsBoolean(true);
            throw EDatabaseError("'" + value + "' is not a valid boolean value for field '" + def_.Name + "'");
        }
        case Cat::None:
            AccessError("String");
    }
}

void TField::SetAsLargeInt(int64_t value) {
    switch (CatOf(def_.DataType)) {
        case Cat::Text:
            // The decimal text is stored and then cut to the field size like any other string.
            return SetAsString(plat::IntToStr(value));
        case Cat::Int:
            return StoreInteger(value);
        case Cat::Float:
            // Values beyond 2^53 lose precision in the conversion to double.
            return SetAsFloat(static_cast<double>(value));
        default:
            AccessError("LargeInt");
    }
}

void TField::SetAsInteger(int32_t value) {
    Cat c = CatOf(def_.DataType);
    // The category is checked here so that the error names Integer rather than LargeInt.
    if (c != Cat::Text && c != Cat::Int && c != Cat::Float) AccessError("Integer");
    SetAsLargeInt(value);
}

void TField::SetAsFloat(double value) {
    switch (CatOf(def_.DataType)) {
        case Cat::Text:
            return SetAsString(plat::FloatToStr(value));
        case Cat::Int: {
            int64_t r = 0;
            // Rounds half to even and then range-checks, so 2.5 stores 2 and 40000.0 into
            // ftSmallint raises the range error.
            if (!RoundToInt64(value, r)) throw EDatabaseError("Invalid value for field '" + def_.Name + "'");
            return StoreInteger(r);
        }
        case Cat::Float:
            if (!std::isfinite(value)) throw EDatabaseError("Invalid value for field '" + def_.Name + "'");
            return Store(value);
        case Cat::Date:
            return SetAsDateTime(value);
        default:
            AccessError("Float");
    }
}

void TField::SetAsBoolean(bool value) {
    switch (CatOf(def_.DataType)) {
        case Cat::Text:
            // Text fields store "T"/"F", unlike SetValue, which stores "True"/"False".
            return SetAsString(value ? "T" : "F");
        case Cat::Bool:
            return Store(value);
        default:
            AccessError("Boolean");
    }
}

void TField::SetAsDateTime(TDateTime value) {
    if (CatOf(def_.DataType) != Cat::Date) AccessError("DateTime");
    // Range is checked before truncating. ftDate keeps the whole days and ftTime keeps the
    // fraction's magnitude: 45000.75 gives 45000 or 0.75, and -1.25 gives -1 or 0.25.
    if (!std::isfinite(value) || value <= kMinDateTime - 1 || value >= kMaxDateTime)
        throw EDatabaseError("Invalid value for field '" + def_.Name + "'");
    if (def_.DataType == ftDate) value = std::trunc(value);
    else if (def_.DataType == ftTime) value = std::fabs(value - std::trunc(value));
    Store(value);
}

void TField::SetValue(const FieldValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return Clear();
    if (auto* s = std::get_if<AnsiString>(&value)) return SetAsString(*s);
    if (auto* i = std::get_if<int64_t>(&value)) return SetAsLargeInt(*i);
    if (auto* d = std::get_if<double>(&value)) return SetAsFloat(*d);
    // Only bool is left at this point.
    bool b = std::get<bool>(value);
    if (CatOf(def_.DataType) == Cat::Text) return SetAsString(b ? "True" : "False");
    SetAsBoolean(b);
}

// ---- the data set ----

TClientDataSet::TClientDataSet() = default;
TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::Error(const AnsiString& message) const {
    // Messages get the data set's name as a prefix when it has one.
    throw EDatabaseError(name_.empty() ? message : name_ + ": " + message);
}

void TClientDataSet::CheckActive() const {
    if (state_ == dsInactive) Error(kClosed);
}

void TClientDataSet::CheckNotCalculating() const {
    if (state_ == dsCalcFields) Error(kCalculating);
}

void TClientDataSet::CheckBrowseMode() {
    CheckActive();
    CheckNotCalculating();
    // A pending edit is posted when modified and cancelled otherwise. A failing Post propagates
    // and leaves the edit open.
    if (state_ == dsEdit || state_ == dsInsert) {
        if (modified_) Post();
        else Cancel();
    }
}

void TClientDataSet::DoBeforeOpen() {
    // Each hook is called only when assigned, and an exception from it propagates to the caller.
    if (BeforeOpen) BeforeOpen(*this);
}
void TClientDataSet::DoBeforePost() {
    if (BeforePost) BeforePost(*this);
}
void TClientDataSet::DoBeforeDelete() {
    if (BeforeDelete) BeforeDelete(*this);
}
void TClientDataSet::DoOnNewRecord() {
    if (OnNewRecord) OnNewRecord(*this);
}
void TClientDataSet::DoOnCalcFields() {
    if (OnCalcFields) OnCalcFields(*this);
}

TField* TClientDataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount()) Error("Field index out of range");
    return fieldList_[static_cast<size_t>(index)];
}

TField* TClientDataSet::FindField(const AnsiString& name) const {
    for (TField* f : fieldList_)
        if (plat::SameTextAscii(f->FieldName(), name)) return f;
    return nullptr;
}

TField* TClientDataSet::FieldByName(const AnsiString& name) const {
    TField* f = FindField(name);
    if (!f) Error(Sub(kFieldNotFound, name));
    return f;
}

TField* TClientDataSet::CreateFieldFromDef(const TFieldDef& source, TFieldKind kind) {
    // Fields can only be added while closed.
    if (Active()) Error(kOpen);
    TFieldDef def = source;
    // A text size of 0 becomes 20. Sizes of types other than text and BCD become 0, so
    // CheckPacketField only judges sizes that matter.
    if (CatOf(def.DataType) == Cat::Text && def.Size == 0) def.Size = 20;
    if (CatOf(def.DataType) != Cat::Text && def.DataType != ftBCD) def.Size = 0;
    plat::CheckPacketField(def);
    if (FindField(def.Name)) Error("Duplicate field name '" + def.Name + "'");
    // Created fields are persistent and so survive Close.
    fields_.push_back(std::unique_ptr<TField>(new TField(this, std::move(def), kind, true)));
    fieldList_.push_back(fields_.back().get());
    return fields_.back().get();
}

TField* TClientDataSet::CreateField(const AnsiString& name, TFieldType type, int32_t size, TFieldKind kind,
                                    bool required) {
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    def.Required = required;
    return CreateFieldFromDef(def, kind);
}

// ---- opening and closing ----

void TClientDataSet::Open() {
    if (Active()) return;
    DoBeforeOpen();
    // The file name is read only after BeforeOpen has run.
    if (fileName_.empty()) Error("Missing data provider or data packet");
    plat::DataPacket packet = ReadPacketFile(plat::NativeName(fileName_));
    OpenWith(std::move(packet.Fields), std::move(packet.Rows));
}

void TClientDataSet::CreateDataSet() {
    Close();
    std::vector<TFieldDef> columns = fieldDefs_.Items();
    // Column definitions come from FieldDefs, or from the data fields when FieldDefs is empty.
    // Calculated fields never become columns.
    if (columns.empty())
        for (TField* f : fieldList_)
            if (f->FieldKind() == fkData) columns.push_back(f->Def());
    if (columns.empty()) Error("Missing data provider or data packet");
    for (TFieldDef& def : columns) {
        if (CatOf(def.DataType) == Cat::Text && def.Size == 0) def.Size = 20;
        if (CatOf(def.DataType) != Cat::Text && def.DataType != ftBCD) def.Size = 0;
        plat::CheckPacketField(def);
    }
    // BeforeOpen runs only after every column has passed validation, and the set opens with no
    // rows.
    DoBeforeOpen();
    OpenWith(std::move(columns), {});
}

void TClientDataSet::Close() {
    if (!Active()) return;
    // Close does nothing on a closed set and refuses while fields are being calculated.
    CheckNotCalculating();
    Discard();
}

void TClientDataSet::Discard() {
    // Pending edits are dropped without posting.
    state_ = dsInactive;
    editBuffer_.reset();
    editTarget_ = nullptr;
    view_.clear();
    records_.clear();
    columns_.clear();
    activeKeys_.clear();
    // Fields made for the columns at opening go; persistent fields stay, unbound.
    std::vector<std::unique_ptr<TField>> kept;
    fieldList_.clear();
    for (auto& f : fields_) {
        // Non-persistent fields are destroyed here, so pointers to them obtained while open must
        // not be used after closing.
        if (!f->persistent_) continue;
        f->column_ = -1;
        fieldList_.push_back(f.get());
        kept.push_back(std::move(f));
    }
    fields_ = std::move(kept);
    // Calculated values go back to null but keep their slot count until the next BindFields.
    calcValues_.assign(calcValues_.size(), FieldValue{});
    cur_ = -1;
    bof_ = eof_ = true;
    modified_ = false;
}

void TClientDataSet::OpenWith(std::vector<TFieldDef> columns, std::vector<std::vector<FieldValue>> rows) {
    try {
        columns_ = std::move(columns);
        fieldDefs_.Clear();
        // FieldDefs is rebuilt from the columns, so duplicate column names throw here.
        for (const TFieldDef& def : columns_) fieldDefs_.Add(def);
        records_.reserve(rows.size());
        for (auto& row : rows) {
            if (row.size() != columns_.size()) Error("Invalid data packet: row width does not match the fields");
            auto rec = std::make_unique<Record>();
            // nextId_ is not reset when the set closes, so ids, and hence bookmarks, from an
            // earlier open do not match records of a later one.
            rec->id = nextId_++;
            rec->values = std::move(row);
            records_.push_back(std::move(rec));
        }
        BindFields();
        // The state becomes browse before arrival, because ReadValue returns null for an inactive
        // set and OnCalcFields would otherwise see no data.
        state_ = dsBrowse;
        ApplyIndex();
        bof_ = true;
        eof_ = view_.empty();
        ArriveAt(view_.empty() ? -1 : 0);
    } catch (...) {
        // On any failure the set is closed again, so a failed open never leaves partial records or
        // fields.
        Discard();
        throw;
    }
}

void TClientDataSet::BindFields() {
    // With no fields, each column gets a non-persistent data field. Otherwise each existing data
    // field must find its column by name.
    if (fields_.empty()) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            fields_.push_back(std::unique_ptr<TField>(new TField(this, columns_[i], fkData, false)));
            fields_.back()->column_ = static_cast<int>(i);
            fieldList_.push_back(fields_.back().get());
        }
    } else {
        for (auto& f : fields_) {
            if (f->kind_ != fkData) continue;
            int col = -1;
            for (size_t i = 0; i < columns_.size(); ++i)
                if (plat::SameTextAscii(columns_[i].Name, f->FieldName())) col = static_cast<int>(i);
            if (col < 0) Error(Sub(kFieldNotFound, f->FieldName()));
            TFieldType actual = columns_[static_cast<size_t>(col)].DataType;
            if (actual != f->DataType())
                Error("Type mismatch for field '" + f->FieldName() + "', expecting: " +
                      plat::FieldTypeEnumName(f->DataType()).substr(2) + " actual: " + plat::FieldTypeEnumName(actual).substr(2));
            f->column_ = col;
        }
    }
    size_t slots = 0;
    for (auto& f : fields_)
        if (f->kind_ == fkCalculated) f->calcSlot_ = static_cast<int>(slots++);
    calcValues_.assign(slots, FieldValue{});
}

// ---- packets ----

std::vector<uint8_t> TClientDataSet::SavePacket(bool xml) {
    // A pending edit is posted or cancelled first, so the packet holds only committed records.
    CheckBrowseMode();
    plat::PacketRows rows;
    rows.reserve(records_.size());
    // Rows are written in natural order rather than index order, as pointers to each record's
    // values.
    for (const auto& r : records_) rows.push_back(&r->values);
    if (!xml) return plat::WriteBinaryPacket(columns_, rows);
    std::string text = plat::WriteXmlPacket(columns_, rows);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void TClientDataSet::LoadPacket(std::string_view bytes) {
    Close();
    // The format is chosen from the bytes, not from the caller.
    OpenPacket(plat::LooksLikeXmlPacket(bytes) ? plat::ReadXmlPacket(bytes) : plat::ReadBinaryPacket(bytes));
}

void TClientDataSet::OpenPacket(plat::DataPacket packet) {
    DoBeforeOpen();
    OpenWith(std::move(packet.Fields), std::move(packet.Rows));
}

plat::DataPacket TClientDataSet::ReadPacketFile(const std::string& path) {
    TFileStream file(path, TFileMode::fmOpenRead);
    return TakePacket(RestOf(file));
}

plat::DataPacket TClientDataSet::TakePacket(std::string bytes) {
    // The XML reader takes the string by move; the binary reader only reads it.
    if (plat::LooksLikeXmlPacket(bytes)) return plat::TakeXmlPacket(std::move(bytes));
    return plat::ReadBinaryPacket(bytes);
}

std::string TClientDataSet::RestOf(TStream& stream) {
    int64_t left = stream.Remaining();
    // A negative remaining count reads nothing.
    std::string bytes(static_cast<size_t>(std::max<int64_t>(left, 0)), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

void TClientDataSet::LoadFromFile(const AnsiString& fileName) {
    Close();
    OpenPacket(ReadPacketFile(plat::NativeName(fileName)));
}

void TClientDataSet::LoadFromStream(TStream& stream) {
    Close();
    OpenPacket(TakePacket(RestOf(stream)));
}

void TClientDataSet::SaveToFile(const AnsiString& fileName, TDataPacketFormat format) {
    AnsiString target = fileName.empty() ? fileName_ : fileName;
    if (target.empty()) Error("Missing file name");
    // XML is written when the format is not binary or the target ends in .xml, so asking for
    // binary into "a.XML" still writes XML.
    TMemoryStream out(SavePacket(format != dfBinary || EndsWithXml(target)));
    out.SaveToFile(plat::NativeName(target));
}

void TClientDataSet::SaveToStream(TStream& stream, TDataPacketFormat format) {
    std::vector<uint8_t> bytes = SavePacket(format != dfBinary);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::vector<uint8_t> TClientDataSet::Data() {
    // A closed set gives an empty vector, and an open one always gives a binary packet.
    if (!Active()) return {};
    return SavePacket(false);
}

void TClientDataSet::SetData(const std::vector<uint8_t>& packet) {
    // An empty packet closes the set instead of loading.
    if (packet.empty()) return Close();
    LoadPacket(std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));
}

std::string TClientDataSet::XMLData() {
    std::vector<uint8_t> bytes = SavePacket(true);
    return std::string(bytes.begin(), bytes.end());
}

// ---- values ----

const FieldValue& TClientDataSet::ReadValue(const TField& field) const {
    static const FieldValue kNull;
    // Calculated fields read their slot in any state, and a slot that does not exist reads as
    // null.
    if (field.kind_ == fkCalculated) {
        if (field.calcSlot_ < 0 || static_cast<size_t>(field.calcSlot_) >= calcValues_.size()) return kNull;
        return calcValues_[static_cast<size_t>(field.calcSlot_)];
    }
    if (field.column_ < 0 || state_ == dsInactive) return kNull;
    size_t col = static_cast<size_t>(field.column_);
    // While editing or inserting, the edit buffer is read instead of the stored record.
    if (editBuffer_) return editBuffer_->values[col];
    if (cur_ >= 0 && cur_ < static_cast<int>(view_.size())) return view_[static_cast<size_t>(cur_)]->values[col];
    // The static null is returned by reference, so callers must not keep the reference as if it
    // were a field's own storage.
    return kNull;
}

void TClientDataSet::WriteValue(const TField& field, FieldValue value) {
    if (field.kind_ == fkCalculated) {
        // Calculated values can be set inside OnCalcFields and while editing or inserting.
        if (state_ != dsCalcFields && state_ != dsEdit && state_ != dsInsert) Error(kNotEditing);
        if (field.calcSlot_ >= 0 && static_cast<size_t>(field.calcSlot_) < calcValues_.size())
            calcValues_[static_cast<size_t>(field.calcSlot_)] = std::move(value);
        return;
    }
    // Data fields are writable only with an edit buffer and a bound column.
    if ((state_ != dsEdit && state_ != dsInsert) || !editBuffer_ || field.column_ < 0) Error(kNotEditing);
    editBuffer_->values[static_cast<size_t>(field.column_)] = std::move(value);
    modified_ = true;
    // Every data write reruns OnCalcFields, so handlers see the buffer as it is after each
    // assignment.
    CalculateFields();
}

void TClientDataSet::ClearCalcValues() {
    for (auto& v : calcValues_) v = std::monostate{};
}

void TClientDataSet::CalculateFields() {
    // With no calculated fields, OnCalcFields is never called.
    if (calcValues_.empty()) return;
    // Slots are cleared first, so a handler starts from nulls, and with no record they stay null.
    ClearCalcValues();
    bool haveRecord = editBuffer_.has_value() || (cur_ >= 0 && cur_ < static_cast<int>(view_.size()));
    if (!haveRecord) return;
    // savedState_ lets RecNo tell an insert apart while the state reads dsCalcFields.
    savedState_ = state_;
    state_ = dsCalcFields;
    try {
        DoOnCalcFields();
    } catch (...) {
        // The state is restored on failure too, or the set would be stuck in dsCalcFields.
        state_ = savedState_;
        throw;
    }
    state_ = savedState_;
}

void TClientDataSet::ArriveAt(int position) {
    cur_ = position;
    CalculateFields();
}

// ---- navigation ----

void TClientDataSet::First() {
    CheckBrowseMode();
    bof_ = true;
    // BOF is always set, while EOF is set only for an empty view.
    eof_ = view_.empty();
    ArriveAt(view_.empty() ? -1 : 0);
}

void TClientDataSet::Last() {
    CheckBrowseMode();
    eof_ = true;
    bof_ = view_.empty();
    ArriveAt(static_cast<int>(view_.size()) - 1);
}

void TClientDataSet::Next() { MoveBy(1); }
void TClientDataSet::Prior() { MoveBy(-1); }

int TClientDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    if (distance == 0 || view_.empty()) return 0;
    // Moving forward at EOF or backward at BOF does nothing.
    if ((distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
    int64_t target = static_cast<int64_t>(cur_) + distance;
    int64_t last = static_cast<int64_t>(view_.size()) - 1;
    int64_t clamped = std::clamp<int64_t>(target, 0, last);
    bof_ = target < 0;
    eof_ = target > last;
    // Example with 5 records at position 3: MoveBy(4) targets 7, stops at 4, sets EOF and returns
    // 1. MoveBy(-10) stops at 0, sets BOF and returns -3.
    int moved = static_cast<int>(clamped - cur_);
    if (moved != 0) ArriveAt(static_cast<int>(clamped));
    return moved;
}

int TClientDataSet::RecNo() const {
    // Positions are 1-based, and -1 is returned while inserting, even during the insert's
    // OnCalcFields.
    bool inserting = state_ == dsInsert || (state_ == dsCalcFields && savedState_ == dsInsert);
    if (!Active() || inserting || cur_ < 0 || cur_ >= static_cast<int>(view_.size())) return -1;
    return cur_ + 1;
}

void TClientDataSet::SetRecNo(int value) {
    CheckBrowseMode();
    if (view_.empty()) return;
    // Out-of-range numbers clamp, so 0 goes to the first record and a large number to the last.
    int pos = std::clamp(value, 1, static_cast<int>(view_.size())) - 1;
    bof_ = eof_ = false;
    ArriveAt(pos);
}

TBookmark TClientDataSet::GetBookmark() const {
    // 0 stands for no current record.
    if (!Active() || cur_ < 0 || cur_ >= static_cast<int>(view_.size())) return 0;
    return view_[static_cast<size_t>(cur_)]->id;
}

bool TClientDataSet::BookmarkValid(TBookmark bookmark) const {
    if (bookmark == 0) return false;
    // Only records still in the view count, so a deleted record's bookmark is invalid.
    for (const Record* r : view_)
        if (r->id == bookmark) return true;
    return false;
}

void TClientDataSet::GotoBookmark(TBookmark bookmark) {
    CheckBrowseMode();
    for (size_t i = 0; i < view_.size(); ++i) {
        if (bookmark != 0 && view_[i]->id == bookmark) {
            bof_ = eof_ = false;
            ArriveAt(static_cast<int>(i));
            return;
        }
    }
    Error("Record not found");
}

int TClientDataSet::ViewPosition(const Record* record) const {
    for (size_t i = 0; i < view_.size(); ++i)
        if (view_[i] == record) return static_cast<int>(i);
    return -1;
}

// ---- editing ----

void TClientDataSet::Edit() {
    CheckActive();
    CheckNotCalculating();
    // Already editing or inserting is a no-op, and an empty set starts an append instead.
    if (state_ == dsEdit || state_ == dsInsert) return;
    if (view_.empty()) return Append();
    editTarget_ = view_[static_cast<size_t>(cur_)];
    // The buffer is a copy, so the record itself is unchanged until Post.
    editBuffer_ = *editTarget_;
    state_ = dsEdit;
    modified_ = false;
}

void TClientDataSet::Insert() { StartInsert(false); }
void TClientDataSet::Append() { StartInsert(true); }

void TClientDataSet::StartInsert(bool append) {
    CheckBrowseMode();
    // An empty view always appends. Inserting puts the new record before the current one.
    appending_ = append || view_.empty();
    if (appending_) {
        cur_ = static_cast<int>(view_.size()) - 1;
        insertAt_ = static_cast<int>(view_.size());
    } else {
        insertAt_ = cur_;
    }
    editTarget_ = nullptr;
    // The buffer starts with every column null and id 0; Post gives the record its real id.
    editBuffer_ = Record{0, std::vector<FieldValue>(columns_.size())};
    state_ = dsInsert;
    ClearCalcValues();
    try {
        DoOnNewRecord();
    } catch (...) {
        // A failing OnNewRecord cancels the insert before the exception propagates.
        Cancel();
        throw;
    }
    // Values set in OnNewRecord do not count as a modification, so CheckBrowseMode cancels an
    // insert holding only those defaults.
    modified_ = false;
    CalculateFields();
}

void TClientDataSet::Post() {
    CheckActive();
    CheckNotCalculating();
    if (state_ != dsEdit && state_ != dsInsert) Error(kNotEditing);
    // A throwing BeforePost leaves the edit open and unchanged.
    DoBeforePost();
    std::vector<FieldValue>& values = editBuffer_->values;
    if (state_ == dsInsert) {
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (columns_[c].DataType != ftAutoInc || !std::holds_alternative<std::monostate>(values[c])) continue;
            // A null ftAutoInc value gets one above the largest stored integer, counting from 0.
            // Values 3 and 7 give 8, and no records gives 1. At INT32_MAX the value stays null.
            int64_t top = 0;
            for (const auto& r : records_)
                if (auto* i = std::get_if<int64_t>(&r->values[c])) top = std::max(top, *i);
            if (top < INT32_MAX) values[c] = top + 1;
        }
    }
    for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c].Required && std::holds_alternative<std::monostate>(values[c]))
            throw EDatabaseError("Field '" + columns_[c].Name + "' must have a value");
    for (const TField* f : fieldList_)
        if (f->kind_ == fkData && f->Required() && f->IsNull())
            throw EDatabaseError("Field '" + f->FieldName() + "' must have a value");

    Record* rec;
    if (state_ == dsEdit) {
        rec = editTarget_;
        // The record keeps its id, so bookmarks to it stay valid.
        rec->values = std::move(values);
        if (!activeKeys_.empty()) {
            view_.erase(view_.begin() + ViewPosition(rec));
            // With an index, the edited record is removed and placed again after any records with
            // equal keys.
            PlaceInView(rec, 0);
        }
    } else {
        auto owned = std::make_unique<Record>();
        owned->id = nextId_++;
        owned->values = std::move(values);
        rec = owned.get();
        size_t natural = records_.size();
        // An inserted record also goes before the target record in natural order, so saved packets
        // keep it there; appended records go last.
        if (!appending_ && insertAt_ >= 0 && insertAt_ < static_cast<int>(view_.size())) {
            const Record* before = view_[static_cast<size_t>(insertAt_)];
            for (size_t i = 0; i < records_.size(); ++i)
                if (records_[i].get() == before) natural = i;
        }
        records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(natural), std::move(owned));
        PlaceInView(rec, appending_ ? static_cast<int>(view_.size()) : insertAt_);
    }
    editBuffer_.reset();
    editTarget_ = nullptr;
    state_ = dsBrowse;
    modified_ = false;
    bof_ = eof_ = false;
    // The cursor follows the posted record to wherever it landed.
    ArriveAt(ViewPosition(rec));
}

void TClientDataSet::Cancel() {
    CheckActive();
    CheckNotCalculating();
    // Outside edit or insert, Cancel does nothing.
    if (state_ != dsEdit && state_ != dsInsert) return;
    editBuffer_.reset();
    editTarget_ = nullptr;
    state_ = dsBrowse;
    modified_ = false;
    if (view_.empty()) {
        bof_ = eof_ = true;
        ArriveAt(-1);
    } else {
        // After a cancelled append, cur_ was set to the last record, so the cursor lands there.
        ArriveAt(std::clamp(cur_, 0, static_cast<int>(view_.size()) - 1));
    }
}

void TClientDataSet::Delete() {
    CheckActive();
    CheckNotCalculating();
    // Deleting during an insert only abandons the new record. During an edit, the pending changes
    // are dropped and the record is deleted.
    if (state_ == dsInsert) return Cancel();
    if (view_.empty()) Error(kEmpty);
    DoBeforeDelete();
    editBuffer_.reset();
    editTarget_ = nullptr;
    state_ = dsBrowse;
    modified_ = false;
    Record* rec = view_[static_cast<size_t>(cur_)];
    view_.erase(view_.begin() + cur_);
    for (size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].get() == rec) {
            records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    bof_ = eof_ = view_.empty();
    // The cursor keeps its position, so it lands on the following record, or on the new last one.
    // For example, deleting the third of 3 records moves to the second.
    ArriveAt(view_.empty() ? -1 : std::min(cur_, static_cast<int>(view_.size()) - 1));
}

void TClientDataSet::EmptyDataSet() {
    // Only records go; fields, columns and indexes stay.
    CheckBrowseMode();
    view_.clear();
    records_.clear();
    bof_ = eof_ = true;
    ArriveAt(-1);
}

void TClientDataSet::AppendRecord(const std::vector<FieldValue>& values) {
    Append();
    // Values go to fields by list position, calculated fields included. Extra values are ignored
    // and missing ones stay null. A failure leaves the insert open.
    for (size_t i = 0; i < values.size() && i < fieldList_.size(); ++i) fieldList_[i]->SetValue(values[i]);
    Post();
}

// ---- indexes ----

std::vector<std::pair<int, bool>> TClientDataSet::IndexKeys(const AnsiString& fields, TIndexOptions options) const {
    std::vector<std::pair<int, bool>> keys;
    size_t start = 0;
    // Using <= lets the part after the last ';' be read. "Name; ;City" gives two keys, and an
    // empty string gives none.
    while (start <= fields.size()) {
        size_t end = fields.find(';', start);
        if (end == AnsiString::npos) end = fields.size();
        AnsiString name = fields.substr(start, end - start);
        size_t a = name.find_first_not_of(' '), b = name.find_last_not_of(' ');
        name = a == AnsiString::npos ? AnsiString() : name.substr(a, b - a + 1);
        if (!name.empty()) {
            int col = -1;
            for (size_t i = 0; i < columns_.size(); ++i)
                if (plat::SameTextAscii(columns_[i].Name, name)) col = static_cast<int>(i);
            if (col < 0) Error(Sub(kFieldNotFound, name));
            // The case-insensitive option applies to every key of the index alike.
            keys.emplace_back(col, (options & ixCaseInsensitive) != 0);
        }
        start = end + 1;
    }
    return keys;
}

void TClientDataSet::ApplyIndex() {
    activeKeys_.clear();
    activeDescending_ = false;
    // IndexFieldNames takes precedence over IndexName, and always sorts case-insensitively and
    // ascending.
    if (!indexFieldNames_.empty()) {
        activeKeys_ = IndexKeys(indexFieldNames_, ixCaseInsensitive);
    } else if (!indexName_.empty()) {
        for (const IndexDef& d : indexDefs_) {
            if (!plat::SameTextAscii(d.name, indexName_)) continue;
            activeKeys_ = IndexKeys(d.fields, d.options);
            activeDescending_ = (d.options & ixDescending) != 0;
        }
    }
    Record* current = (cur_ >= 0 && cur_ < static_cast<int>(view_.size())) ? view_[static_cast<size_t>(cur_)] : nullptr;
    view_.clear();
    // The view is rebuilt from natural order and stable-sorted, so records with equal keys keep
    // their natural order.
    for (auto& r : records_) view_.push_back(r.get());
    if (!activeKeys_.empty()) {
        std::stable_sort(view_.begin(), view_.end(), [this](const Record* a, const Record* b) {
            for (auto [col, ci] : activeKeys_) {
                int c = CompareValues(a->values[static_cast<size_t>(col)], b->values[static_cast<size_t>(col)], ci);
                // The first key that differs decides, and descending order flips that decision.
                if (c != 0) return activeDescending_ ? c > 0 : c < 0;
            }
            return false;
        });
    }
    // The current record is followed by pointer, so the cursor stays on the same record after
    // reordering.
    if (current) cur_ = ViewPosition(current);
}

void TClientDataSet::PlaceInView(Record* record, int fallback) {
    if (activeKeys_.empty()) {
        view_.insert(view_.begin() + std::clamp(fallback, 0, static_cast<int>(view_.size())), record);
        return;
    }
    auto less = [this](const Record* a, const Record* b) {
        for (auto [col, ci] : activeKeys_) {
            int c = CompareValues(a->values[static_cast<size_t>(col)], b->values[static_cast<size_t>(col)], ci);
            if (c != 0) return activeDescending_ ? c > 0 : c < 0;
        }
        return false;
    };
    // upper_bound places the record after all records with equal keys.
    view_.insert(std::upper_bound(view_.begin(), view_.end(), record, less), record);
}

void TClientDataSet::SetIndexFieldNames(const AnsiString& fields) {
    if (Active()) {
        CheckBrowseMode();
        // Names are checked before anything changes. A closed set stores them unchecked, and a bad
        // name then fails at open, which closes the set again.
        IndexKeys(fields, ixCaseInsensitive);
    }
    indexFieldNames_ = fields;
    indexName_.clear();
    if (Active()) ApplyIndex();
}

void TClientDataSet::AddIndex(const AnsiString& name, const AnsiString& fields, TIndexOptions options) {
    if (name.empty()) Error("Index name missing");
    // Field names are validated only while open.
    if (Active()) IndexKeys(fields, options);
    // An existing index of the same name is redefined, and re-sorts the view when it is the active
    // one.
    for (IndexDef& d : indexDefs_) {
        if (plat::SameTextAscii(d.name, name)) {
            d.fields = fields;
            d.options = options;
            if (Active() && plat::SameTextAscii(indexName_, name)) {
                CheckBrowseMode();
                ApplyIndex();
            }
            return;
        }
    }
    indexDefs_.push_back(IndexDef{name, fields, options});
}

void TClientDataSet::SetIndexName(const AnsiString& name) {
    if (!name.empty()) {
        bool found = false;
        for (const IndexDef& d : indexDefs_) found = found || plat::SameTextAscii(d.name, name);
        // An unknown name throws even while closed. An empty name removes the index ordering.
        if (!found) Error(Sub("Index '%s' not found", name));
    }
    if (Active()) CheckBrowseMode();
    indexName_ = name;
    indexFieldNames_.clear();
    if (Active()) ApplyIndex();
}
