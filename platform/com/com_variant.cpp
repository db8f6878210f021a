#include "platform/com/com_variant.h"

#include <QString>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace plat {

// The size is passed explicitly, so the view need not be null-terminated.
BSTR BstrFromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

std::string Utf8FromBstr(const BSTR& text) { return QString::fromStdU16String(text).toStdString(); }

// GBK reaches UTF-16 by way of UTF-8, and FromBstr reverses the same two steps.
BSTR ToBstr(const AnsiString& gbk) { return BstrFromUtf8(FromGbk(gbk)); }

AnsiString FromBstr(const BSTR& text) { return ToGbk(Utf8FromBstr(text)); }

namespace {

// Both helpers are [[noreturn]], so switch cases below can end in them without a return statement.
[[noreturn]] void Mismatch() { throw EVariantError(DISP_E_TYPEMISMATCH, "Invalid variant type conversion"); }
[[noreturn]] void Overflow() { throw EVariantError(DISP_E_OVERFLOW, "Invalid variant operation: overflow"); }

// Text of a double with at most 15 significant digits and no trailing zeros.
BSTR DoubleText(double d) {
    char buffer[64];
    // %.15G keeps 15 significant digits and drops trailing zeros. For example, 0.1 gives "0.1",
    // 1.0/3 gives "0.333333333333333" and 1e20 gives "1E+20".
    std::snprintf(buffer, sizeof buffer, "%.15G", d);
    return BstrFromUtf8(buffer);
}

bool ParseNumber(const BSTR& text, double& out) {
    std::string s = Utf8FromBstr(text);
    // Only spaces and tabs are trimmed. Empty or all-blank text fails before strtod is reached.
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    s = s.substr(b, e - b + 1);
    const char* start = s.c_str();
    char* end = nullptr;
    // errno is cleared first so that an ERANGE left by an earlier call is not mistaken for this
    // one.
    errno = 0;
    double d = std::strtod(start, &end);
    // Fails when nothing was parsed, when characters follow the number ("12abc" stops at 'a'),
    // when the value is out of range ("1e999"), or when the result is not finite.
    if (end == start || *end != '\0' || errno == ERANGE || !std::isfinite(d)) return false;
    // hexadecimal floats and "inf"/"nan" are not automation numbers
    for (char c : s)
        if (c == 'x' || c == 'X' || c == 'n' || c == 'N' || c == 'i' || c == 'I') return false;
    out = d;
    return true;
}

bool ParseBoolWord(const BSTR& text, bool& out) {
    // Lowercasing makes "TRUE", "True" and "true" all match, and only these two words are
    // accepted.
    std::string s = LowerAscii(Utf8FromBstr(text));
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    s = s.substr(b, e - b + 1);
    // The comma operator stores the result in out and then returns true.
    if (s == "true") return out = true, true;
    if (s == "false") return out = false, true;
    return false;
}

// The numeric value of a plain (not by-reference) variant.
double NumberOf(const Variant& v, bool forBool) {
    // forBool lets the words "true"/"false" convert only when the target is Boolean; numeric
    // targets reject them. VT_NULL, VT_ERROR, interfaces, arrays and by-reference values all reach
    // the default and mismatch.
    switch (v.Type()) {
        case VT_EMPTY: return 0;
        case VT_I2: return v.I2();
        case VT_I4: return v.I4();
        case VT_UI1: return v.UI1();
        case VT_R8: return v.R8();
        // True counts as -1, so converting a True Variant to VT_I2 yields -1.
        case VT_BOOL: return v.BoolVal() ? -1 : 0;
        case VT_BSTR: {
            double d = 0;
            if (ParseNumber(v.Str(), d)) return d;
            bool b = false;
            if (forBool && ParseBoolWord(v.Str(), b)) return b ? -1 : 0;
            Mismatch();
        }
        default: Mismatch();
    }
}

// Round half to even, then range-check.
long long RoundToInteger(double d, long long lo, long long hi) {
    // Infinity and NaN report overflow, not a type mismatch.
    if (!std::isfinite(d)) Overflow();
    double r = std::nearbyint(d);  // default rounding mode: to nearest, ties to even
    // The range is checked after rounding. For VT_UI1, 255.4 gives 255, but 255.5 ties to even at
    // 256 and overflows. For VT_I2, 32767.5 rounds to 32768 and overflows.
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) Overflow();
    return static_cast<long long>(r);
}

}  // namespace

// Each interface-holding Variant owns one reference, which Clear later releases.
Variant::Variant(IDispatch* v) : vt_(VT_DISPATCH), unk_(v) {
    if (unk_) unk_->AddRef();
}

Variant::Variant(IUnknown* v) : vt_(VT_UNKNOWN), unk_(v) {
    if (unk_) unk_->AddRef();
}

// The copy shares the interface pointer and adds its own reference. ref_ is copied as the same
// address, so by-reference copies alias the same caller storage.
Variant::Variant(const Variant& o) : vt_(o.vt_), s_(o.s_), str_(o.str_), bytes_(o.bytes_), unk_(o.unk_), ref_(o.ref_) {
    if (unk_) unk_->AddRef();
}

// The source gives up its interface pointer and becomes empty, so only one of the two Variants
// ever releases it.
Variant::Variant(Variant&& o) noexcept
    : vt_(o.vt_), s_(o.s_), str_(std::move(o.str_)), bytes_(std::move(o.bytes_)), unk_(o.unk_), ref_(o.ref_) {
    o.unk_ = nullptr;
    o.vt_ = VT_EMPTY;
}

Variant& Variant::operator=(const Variant& o) {
    if (this != &o) {
        // Copying first takes the new reference before the move assignment's Clear releases the
        // old one.
        Variant copy(o);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
    if (this != &o) {
        // Clear releases any interface this Variant held before the fields are overwritten.
        Clear();
        vt_ = o.vt_;
        s_ = o.s_;
        str_ = std::move(o.str_);
        bytes_ = std::move(o.bytes_);
        unk_ = o.unk_;
        ref_ = o.ref_;
        o.unk_ = nullptr;
        o.vt_ = VT_EMPTY;
    }
    return *this;
}

Variant::~Variant() { Clear(); }

void Variant::Clear() {
    // The member is set to null before Release is called.
    if (unk_) std::exchange(unk_, nullptr)->Release();
    vt_ = VT_EMPTY;
    s_ = {};
    str_.clear();
    bytes_.clear();
    ref_ = nullptr;
}

Variant Variant::Null() {
    Variant v;
    v.vt_ = VT_NULL;
    return v;
}

Variant Variant::Error(HRESULT code) {
    Variant v;
    v.vt_ = VT_ERROR;
    v.s_.scode = code;
    return v;
}

// Each Ref factory rejects a null pointer with E_POINTER and tags the base type with VT_BYREF. It
// stores the address without owning it, and the address must stay valid for as long as the Variant
// is used.
#define VELORA_VARIANT_REF(ARG, VT)                                                   \
    {                                                                                 \
        if (!p) throw EVariantError(E_POINTER, "Null reference in variant");          \
        Variant v;                                                                    \
        v.vt_ = static_cast<VARTYPE>((VT) | VT_BYREF);                                \
        v.ref_ = const_cast<void*>(static_cast<const void*>(ARG));                    \
        return v;                                                                     \
    }

Variant Variant::Ref(int16_t* p) VELORA_VARIANT_REF(p, VT_I2)
Variant Variant::Ref(int32_t* p) VELORA_VARIANT_REF(p, VT_I4)
Variant Variant::Ref(uint8_t* p) VELORA_VARIANT_REF(p, VT_UI1)
Variant Variant::Ref(double* p) VELORA_VARIANT_REF(p, VT_R8)
Variant Variant::RefBool(VARIANT_BOOL* p) VELORA_VARIANT_REF(p, VT_BOOL)
Variant Variant::Ref(BSTR* p) VELORA_VARIANT_REF(p, VT_BSTR)
Variant Variant::Ref(std::vector<uint8_t>* p) VELORA_VARIANT_REF(p, VT_ARRAY | VT_UI1)
Variant Variant::Ref(Variant* p) VELORA_VARIANT_REF(p, VT_VARIANT)

#undef VELORA_VARIANT_REF

Variant Variant::Deref() const {
    // Returns a copy of the pointed-at value. A reference to a Variant recurses, so chains of
    // Variant references end at a plain value.
    if (!IsByRef()) return *this;
    switch (vt_ & ~VT_BYREF) {
        case VT_I2: return Variant(*static_cast<int16_t*>(ref_));
        case VT_I4: return Variant(*static_cast<int32_t*>(ref_));
        case VT_UI1: return Variant(*static_cast<uint8_t*>(ref_));
        case VT_R8: return Variant(*static_cast<double*>(ref_));
        // Any non-zero stored Boolean becomes true, which the bool constructor stores as -1.
        case VT_BOOL: return Variant(*static_cast<VARIANT_BOOL*>(ref_) != 0);
        case VT_BSTR: return Variant(*static_cast<BSTR*>(ref_));
        case VT_ARRAY | VT_UI1: return Variant(*static_cast<std::vector<uint8_t>*>(ref_));
        case VT_VARIANT: return static_cast<Variant*>(ref_)->Deref();
        default: Mismatch();
    }
}

void Variant::AssignThroughRef(const Variant& value) {
    // Only by-reference Variants can be written through; plain ones throw DISP_E_TYPEMISMATCH.
    if (!IsByRef()) throw EVariantError(DISP_E_TYPEMISMATCH, "Variant is not a reference");
    VARTYPE base = vt_ & ~VT_BYREF;
    // A target Variant that is itself a reference passes the write on. Otherwise it is replaced by
    // the dereferenced value and takes that value's type, with no conversion.
    if (base == VT_VARIANT) {
        Variant* target = static_cast<Variant*>(ref_);
        if (target->IsByRef())
            target->AssignThroughRef(value);
        else
            *target = value.Deref();
        return;
    }
    // Conversion happens before any store, so a failing value leaves the storage untouched. For
    // example, text "300" written through a VT_UI1 reference overflows, and the byte keeps its old
    // value.
    Variant v = value.ChangeType(base);
    switch (base) {
        case VT_I2: *static_cast<int16_t*>(ref_) = v.I2(); break;
        case VT_I4: *static_cast<int32_t*>(ref_) = v.I4(); break;
        case VT_UI1: *static_cast<uint8_t*>(ref_) = v.UI1(); break;
        case VT_R8: *static_cast<double*>(ref_) = v.R8(); break;
        case VT_BOOL: *static_cast<VARIANT_BOOL*>(ref_) = v.BoolVal(); break;
        case VT_BSTR: *static_cast<BSTR*>(ref_) = v.Str(); break;
        // ChangeType only returns byte arrays when the value already is one, so other values
        // mismatch here.
        case VT_ARRAY | VT_UI1: *static_cast<std::vector<uint8_t>*>(ref_) = v.Bytes(); break;
        default: Mismatch();
    }
}

Variant Variant::ChangeType(VARTYPE vt) const {
    // References are followed first, so the type comparison below sees the pointed-at type.
    if (IsByRef()) return Deref().ChangeType(vt);
    // Asking for the current type or for VT_VARIANT returns an unchanged copy.
    if (vt == VT_VARIANT || vt == vt_) return *this;
    switch (vt) {
        case VT_EMPTY: return Variant();
        case VT_I2: return Variant(static_cast<int16_t>(RoundToInteger(NumberOf(*this, false), -32768, 32767)));
        case VT_I4:
            return Variant(static_cast<int32_t>(
                RoundToInteger(NumberOf(*this, false), std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max())));
        case VT_UI1: return Variant(static_cast<uint8_t>(RoundToInteger(NumberOf(*this, false), 0, 255)));
        case VT_R8: return Variant(NumberOf(*this, false));
        // Any non-zero number is true. Text "0.0" and "false" give false, while "abc" mismatches.
        case VT_BOOL: return Variant(NumberOf(*this, true) != 0);
        case VT_BSTR:
            switch (vt_) {
                // Empty becomes an empty BSTR. Null, error, interface and array values have no
                // text form and mismatch.
                case VT_EMPTY: return Variant(BSTR());
                case VT_I2: return Variant(BstrFromUtf8(std::to_string(s_.i2)));
                case VT_I4: return Variant(BstrFromUtf8(std::to_string(s_.i4)));
                case VT_UI1: return Variant(BstrFromUtf8(std::to_string(s_.ui1)));
                case VT_R8: return Variant(DoubleText(s_.r8));
                case VT_BOOL: return Variant(BstrFromUtf8(s_.b ? "-1" : "0"));
                default: Mismatch();
            }
        case VT_DISPATCH:
            // VT_UNKNOWN converts when the object answers IDispatch, and a null VT_UNKNOWN becomes
            // a null VT_DISPATCH. An object that refuses mismatches.
            if (vt_ == VT_UNKNOWN) {
                ComPtr<IDispatch> d = ToDispatch();
                if (d || !unk_) return Variant(d.Get());
            }
            Mismatch();
        case VT_UNKNOWN:
            // The same pointer is re-wrapped as VT_UNKNOWN, and the constructor takes a new
            // reference.
            if (vt_ == VT_DISPATCH) return Variant(unk_);
            Mismatch();
        default: Mismatch();
    }
}

int16_t Variant::ToInt16() const { return ChangeType(VT_I2).I2(); }
int32_t Variant::ToInt32() const { return ChangeType(VT_I4).I4(); }
double Variant::ToDouble() const { return ChangeType(VT_R8).R8(); }
bool Variant::ToBool() const { return ChangeType(VT_BOOL).BoolVal() != 0; }
BSTR Variant::ToBstr() const { return ChangeType(VT_BSTR).Str(); }

std::vector<uint8_t> Variant::ToBytes() const {
    Variant v = Deref();
    if (v.vt_ != (VT_ARRAY | VT_UI1)) Mismatch();
    return v.bytes_;
}

ComPtr<IDispatch> Variant::ToDispatch() const {
    Variant v = Deref();
    // Anything that is not an interface, or a null one, yields an empty pointer rather than an
    // error.
    if ((v.vt_ != VT_DISPATCH && v.vt_ != VT_UNKNOWN) || !v.unk_) return {};
    if (v.vt_ == VT_DISPATCH) return ComPtr<IDispatch>(static_cast<IDispatch*>(v.unk_));
    ComPtr<IDispatch> d;
    // The result is whatever QueryInterface placed in d.
    v.unk_->QueryInterface(IDispatch::IID, d.PutVoid());
    return d;
}

ComPtr<IUnknown> Variant::ToUnknown() const {
    Variant v = Deref();
    if (v.vt_ != VT_DISPATCH && v.vt_ != VT_UNKNOWN) return {};
    return ComPtr<IUnknown>(v.unk_);
}

bool operator==(const Variant& a, const Variant& b) {
    // Types must match exactly, so VT_I4 5 and VT_I2 5 are unequal. By-reference Variants compare
    // the addresses they point at, not the values.
    if (a.Type() != b.Type()) return false;
    if (a.IsByRef()) return a.RefPointer() == b.RefPointer();
    switch (a.Type()) {
        case VT_EMPTY:
        case VT_NULL: return true;
        case VT_I2: return a.I2() == b.I2();
        case VT_I4: return a.I4() == b.I4();
        case VT_UI1: return a.UI1() == b.UI1();
        case VT_R8: return a.R8() == b.R8();
        // Booleans compare by truth, so two different non-zero values are equal.
        case VT_BOOL: return (a.BoolVal() != 0) == (b.BoolVal() != 0);
        case VT_ERROR: return a.Scode() == b.Scode();
        case VT_BSTR: return a.Str() == b.Str();
        case VT_ARRAY | VT_UI1: return a.Bytes() == b.Bytes();
        case VT_DISPATCH:
        case VT_UNKNOWN: return a.ToUnknown().Get() == b.ToUnknown().Get();
        default: return false;
    }
}

}  // namespace plat
