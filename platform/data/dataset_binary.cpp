// The binary data packet (layout in docs/binary-packet.md): magic, version, field table,
// rows with a presence bitmap; little-endian, every variable part length-prefixed.
#include <cmath>
#include <cstring>

#include "platform/data/dataset.h"

namespace plat {
namespace {

// The four bytes every binary packet starts with; the reader compares them before reading anything
// else.
constexpr char kMagic[4] = {'V', 'D', 'P', 'K'};
// The only version the reader accepts, and the one the writer always stamps.
constexpr uint16_t kVersion = 1;
// Reader and writer both refuse a field table larger than this, so a header can't ask for an
// unbounded field list.
constexpr uint32_t kMaxFields = 4096;
constexpr uint16_t kMaxNameBytes = 1024;
// Bit 0 of a field's flag byte marks a required field; the reader refuses any other bit.
constexpr uint8_t kRequiredFlag = 1;

// Every read error carries this prefix, including rewrapped messages from the shared checks.
[[noreturn]] void Bad(const AnsiString& what) { throw EDatabaseError("Invalid data packet: " + what); }

// Bounds-checked little-endian reader over the packet bytes.
class Reader {
public:
    // pos_ only advances through Take, so it never passes the end of bytes_.
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    size_t Left() const { return bytes_.size() - pos_; }
    // Returns the next n bytes as a view into the packet and advances. Asking for more than is
    // left raises with the current offset, which is how every truncated packet is reported.
    std::string_view Take(size_t n) {
        if (n > Left()) Bad("truncated at byte " + std::to_string(pos_));
        std::string_view s = bytes_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    // Assembles n bytes with the first one lowest: the bytes 34 12 read as 0x1234.
    uint64_t Unsigned(size_t n) {
        std::string_view s = Take(n);
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(s[i])) << (8 * i);
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(Unsigned(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Unsigned(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Unsigned(4)); }
    // The signed readers reinterpret the unsigned bits, so FF FF FF FF reads as -1.
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int64_t I64() { return static_cast<int64_t>(Unsigned(8)); }
    // The eight bytes are the IEEE bit pattern, copied with memcpy rather than converted.
    double F64() {
        uint64_t bits = Unsigned(8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

class Writer {
public:
    std::vector<uint8_t> out;
    // Writes the low n bytes of v, lowest first, mirroring Reader::Unsigned; higher bits are
    // dropped.
    void Unsigned(uint64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Bytes(std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
    void F64(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        Unsigned(bits, 8);
    }
};

// How a value is laid out in a row: Bytes is a 32-bit length and then the bytes; I32 and I64 are
// fixed integers; F64 is a double; Bool is one byte, 0 or 1.
enum class Store { Bytes, I32, I64, F64, Bool };

// Every type not listed here, including texts, memos and blobs, is stored as length-prefixed
// bytes.
Store StoreOf(TFieldType t) {
    switch (t) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
            return Store::I32;
        case ftLargeint:
            return Store::I64;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDate:
        case ftTime:
        case ftDateTime:
            return Store::F64;
        case ftBoolean:
            return Store::Bool;
        default:
            return Store::Bytes;
    }
}

}  // namespace

DataPacket ReadBinaryPacket(std::string_view bytes) {
    Reader in(bytes);
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0) Bad("not a data packet");
    in.Take(4);
    uint16_t version = in.U16();
    if (version != kVersion) Bad("unsupported version " + std::to_string(version));
    // The packet-level flags word must be zero.
    if (in.U16() != 0) Bad("unknown flags");
    uint32_t count = in.U32();
    if (count == 0 || count > kMaxFields) Bad("invalid field count " + std::to_string(count));
    // Each field entry takes at least 11 bytes (type, flags, size, precision, name length, a name byte).
    if (count > in.Left() / 11) Bad("field count larger than the packet");

    DataPacket packet;
    // Collects names only so that TFieldDefs::Add can refuse empty or duplicate names, ignoring
    // case.
    TFieldDefs names;
    packet.Fields.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        TFieldDef def;
        uint8_t type = in.U8();
        uint8_t flags = in.U8();
        def.Size = in.I32();
        def.Precision = in.U16();
        uint16_t nameLen = in.U16();
        if (nameLen == 0 || nameLen > kMaxNameBytes) Bad("invalid name length of field " + std::to_string(i + 1));
        def.Name = AnsiString(in.Take(nameLen));
        // The range test comes first, so an out-of-range byte is never cast and passed to
        // IsSupportedFieldType.
        if (type > ftFMTBcd || !IsSupportedFieldType(static_cast<TFieldType>(type)))
            Bad("field '" + def.Name + "' has the unsupported type " + std::to_string(type));
        if (flags & ~kRequiredFlag) Bad("unknown flags of field '" + def.Name + "'");
        def.DataType = static_cast<TFieldType>(type);
        def.Required = (flags & kRequiredFlag) != 0;
        try {
            names.Add(def);
            CheckPacketField(def);
        } catch (const EDatabaseError& e) {
            Bad(e.Message());
        }
        packet.Fields.push_back(def);
    }

    // One presence bit per field, rounded up: 10 fields take 2 bytes.
    const size_t bitmapBytes = (count + 7) / 8;
    uint32_t rows = in.U32();
    // Every row needs at least its bitmap, so the row count can't exceed the remaining bytes
    // divided by the bitmap size. This bounds the reserve below.
    if (rows > in.Left() / bitmapBytes) Bad("row count larger than the packet");
    packet.Rows.reserve(rows);
    for (uint32_t r = 0; r < rows; ++r) {
        std::string_view bitmap = in.Take(bitmapBytes);
        // Bits past the last field must be zero. With 10 fields the last byte may use only bits 0
        // and 1, so shifting it right by 2 must leave 0.
        if (count % 8 != 0 && (static_cast<uint8_t>(bitmap.back()) >> (count % 8)) != 0)
            Bad("row " + std::to_string(r + 1) + " has stray presence bits");
        // The row starts as count nulls; a field whose bit is clear stays null.
        std::vector<FieldValue>& row = packet.Rows.emplace_back(count);
        for (uint32_t f = 0; f < count; ++f) {
            // Field f is bit f % 8 of byte f / 8: field 9 is bit 1 of byte 1.
            if (!((static_cast<uint8_t>(bitmap[f / 8]) >> (f % 8)) & 1)) continue;
            const TFieldDef& def = packet.Fields[f];
            FieldValue v;
            switch (StoreOf(def.DataType)) {
                case Store::Bytes: {
                    uint32_t len = in.U32();
                    v = AnsiString(in.Take(len));
                    break;
                }
                case Store::I32:
                    // Widened to int64_t, the only integer alternative of FieldValue.
                    // CheckPacketValue then checks the range for the column type.
                    v = static_cast<int64_t>(in.I32());
                    break;
                case Store::I64:
                    v = in.I64();
                    break;
                case Store::F64:
                    v = in.F64();
                    break;
                case Store::Bool: {
                    uint8_t b = in.U8();
                    if (b > 1) Bad("row " + std::to_string(r + 1) + ": invalid Boolean of field '" + def.Name + "'");
                    v = b == 1;
                    break;
                }
            }
            try {
                CheckPacketValue(def, v);
            } catch (const EDatabaseError& e) {
                Bad("row " + std::to_string(r + 1) + ": " + e.Message());
            }
            row[f] = std::move(v);
        }
    }
    // Leftover bytes make the packet invalid, so the whole input must be accounted for.
    if (in.Left() != 0) Bad(std::to_string(in.Left()) + " bytes after the last row");
    return packet;
}

std::vector<uint8_t> WriteBinaryPacket(const std::vector<TFieldDef>& fields, const PacketRows& rows) {
    // Mirrors the reader's limits, so a written packet can be read back.
    if (fields.empty() || fields.size() > kMaxFields) throw EDatabaseError("Invalid field count");
    Writer w;
    w.Bytes(std::string_view(kMagic, 4));
    w.Unsigned(kVersion, 2);
    w.Unsigned(0, 2);
    w.Unsigned(fields.size(), 4);
    for (const TFieldDef& def : fields) {
        if (def.Name.empty() || def.Name.size() > kMaxNameBytes) throw EDatabaseError("Invalid field name '" + def.Name + "'");
        w.Unsigned(def.DataType, 1);
        w.Unsigned(def.Required ? kRequiredFlag : 0, 1);
        // Size goes out as its unsigned bit pattern, and the reader's I32 restores the same signed
        // value.
        w.Unsigned(static_cast<uint32_t>(def.Size), 4);
        w.Unsigned(static_cast<uint16_t>(def.Precision), 2);
        w.Unsigned(def.Name.size(), 2);
        w.Bytes(def.Name);
    }
    w.Unsigned(rows.size(), 4);
    const size_t bitmapBytes = (fields.size() + 7) / 8;
    for (const auto* row : rows) {
        // The bitmap is reserved as zero bytes and filled in while the row's present values are
        // appended after it.
        size_t at = w.out.size();
        w.out.resize(at + bitmapBytes, 0);
        for (size_t f = 0; f < fields.size(); ++f) {
            // In a row shorter than the field list, the missing columns count as null.
            const FieldValue& v = f < row->size() ? (*row)[f] : FieldValue{};
            if (std::holds_alternative<std::monostate>(v)) continue;
            w.out[at + f / 8] |= static_cast<uint8_t>(1u << (f % 8));
            switch (StoreOf(fields[f].DataType)) {
                case Store::Bytes: {
                    const AnsiString& s = std::get<AnsiString>(v);
                    if (s.size() > UINT32_MAX) throw EDatabaseError("Value too long");
                    w.Unsigned(s.size(), 4);
                    w.Bytes(s);
                    break;
                }
                case Store::I32:
                    // Narrowed to 32 bits, the layout the reader's I32 expects for these types.
                    w.Unsigned(static_cast<uint32_t>(static_cast<int32_t>(std::get<int64_t>(v))), 4);
                    break;
                case Store::I64:
                    w.Unsigned(static_cast<uint64_t>(std::get<int64_t>(v)), 8);
                    break;
                case Store::F64:
                    w.F64(std::get<double>(v));
                    break;
                case Store::Bool:
                    w.Unsigned(std::get<bool>(v) ? 1 : 0, 1);
                    break;
            }
        }
    }
    return w.out;
}

}  // namespace plat
