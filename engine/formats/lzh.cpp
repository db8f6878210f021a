/*
 * Compresses a stream with a sliding-window match coder and restores it again: literals and match
 * lengths go through an adaptive Huffman tree, and match distances go through a fixed prefix code.
 * CompressStream writes the source size as four little-endian bytes, followed by the bit stream
 * from Encode; DecompressStream reads that size back and has Decode produce exactly that many
 * bytes. Encode and Decode keep their ring, trees and frequency tables in member buffers that a
 * BufferScope allocates on entry and frees on exit. Both start from the same space-filled ring and
 * the same initial model, which keeps the two sides in step.
 */
#include "engine/formats/lzh.h"

#include <algorithm>
#include <array>
#include <new>

namespace {

// Must stay a power of two, because every ring position wraps with kRingMask instead of a modulo.
constexpr unsigned kRing = 4096;            // ring buffer size
constexpr unsigned kRingMask = kRing - 1;
constexpr unsigned kLook = 60;              // look-ahead size, longest match
// A match symbol therefore stands for a length of 3 or more: symbol 256 is length 3, and symbol
// 313 is length 60.
constexpr unsigned kThreshold = 2;          // matches this long or shorter go as literals
// Ring positions are 0..4095, so kRing can never be a real node; the spare slot at index kRing in
// dad_ absorbs the writes made through empty links.
constexpr unsigned kNil = kRing;            // empty link of the match trees
// The 256 byte values plus the 58 match lengths 3..60 form the alphabet.
constexpr unsigned kSymbols = 256 - kThreshold + kLook;  // 314
// A full binary tree over 314 leaves has 313 internal nodes, and the root occupies the last index.
constexpr unsigned kNodes = 2 * kSymbols - 1;            // 627
constexpr unsigned kRoot = kNodes - 1;                   // 626
// Once the root's total reaches this, Update calls Rebuild to halve every count, so the counts fit
// in uint16_t.
constexpr unsigned kMaxFreq = 0x8000;

const char* const kNoMemory = "LZH : Cannot get memory for dictionary tables";
const char* const kTruncated = "LZH : Compressed data is truncated";
const char* const kOverrun = "LZH : Compressed data runs past its announced size";
const char* const kBadSize = "LZH : Announced size is out of range";
const char* const kTooLarge = "LZH : Source is too large to compress";

// Fixed prefix code of the upper 6 bits of a match position: canonical code with lengths
// 3 (value 0), 4 (1..3), 5 (4..11), 6 (12..23), 7 (24..47) and 8 (48..63).
constexpr unsigned PositionCodeLength(unsigned value) {
    // The code is complete: 1/8 + 3/16 + 8/32 + 12/64 + 24/128 + 16/256 = 1, so every 8-bit prefix
    // decodes to some value.
    return value < 1 ? 3 : value < 4 ? 4 : value < 12 ? 5 : value < 24 ? 6 : value < 48 ? 7 : 8;
}

struct PositionTables {
    std::array<uint8_t, 64> p_len{};   // code length per value
    std::array<uint8_t, 64> p_code{};  // code in the top bits of a byte
    std::array<uint8_t, 256> d_code{}; // value per 8-bit prefix
    std::array<uint8_t, 256> d_len{};  // code length per 8-bit prefix
};

// The codes are assigned canonically: they count up and gain a zero bit each time the length
// grows. For example, value 0 gets 000 (0x00), and values 1..3 take 0010..0100, so value 1 is
// 0x20. After value 3 the counter is 5, which shifts to 01010 for value 4, giving 0x50.
constexpr PositionTables MakePositionTables() {
    PositionTables t;
    unsigned code = 0;
    unsigned len = PositionCodeLength(0);
    for (unsigned v = 0; v < 64; ++v) {
        unsigned l = PositionCodeLength(v);
        code <<= (l - len);
        len = l;
        t.p_len[v] = static_cast<uint8_t>(l);
        t.p_code[v] = static_cast<uint8_t>(code << (8 - l));
        // Every byte that starts with this code decodes to v.
        unsigned first = code << (8 - l);
        for (unsigned b = first; b < first + (1u << (8 - l)); ++b) {
            t.d_code[b] = static_cast<uint8_t>(v);
            t.d_len[b] = static_cast<uint8_t>(l);
        }
        ++code;
    }
    return t;
}

// Built at compile time, so the static_asserts below check the entries that the trace above gives.
constexpr PositionTables kPos = MakePositionTables();
static_assert(kPos.p_code[0] == 0x00 && kPos.p_code[1] == 0x20 && kPos.p_code[4] == 0x50);
static_assert(kPos.p_code[12] == 0x90 && kPos.p_code[63] == 0xFF && kPos.d_code[0xFF] == 63);

}  // namespace

// Releases the work buffers when Encode or Decode leaves, normally or by an exception.
class TLZH::BufferScope {
public:
    // Allocation happens in the constructor, so the destructor's release pairs with it on every
    // exit path.
    explicit BufferScope(TLZH& owner) : owner_(owner) { owner_.AllocateBuffers(); }
    ~BufferScope() { owner_.ReleaseBuffers(); }
    BufferScope(const BufferScope&) = delete;
    BufferScope& operator=(const BufferScope&) = delete;

private:
    TLZH& owner_;
};

void TLZH::AllocateBuffers() {
    try {
        // Zero-filled: parts of the ring that are compared before they are written then
        // give the same result on every run.
        textBuf_.assign(kRing + kLook - 1, 0);
        // lson_ and dad_ hold one link per ring position plus the kNil slot. rson_ also holds the
        // 256 tree roots at kRing+1..kRing+256. freq_ has one extra entry for the sentinel. prnt_
        // maps internal nodes by node index and leaves by symbol + kNodes.
        lson_.assign(kRing + 1, 0);
        dad_.assign(kRing + 1, 0);
        rson_.assign(kRing + 257, 0);
        freq_.assign(kNodes + 1, 0);
        prnt_.assign(kNodes + kSymbols, 0);
        son_.assign(kNodes, 0);
    } catch (const std::bad_alloc&) {
        // Frees whatever was already assigned, so a failed allocation leaves no partial buffers
        // behind.
        ReleaseBuffers();
        throw ElzhException(kNoMemory);
    }
}

void TLZH::ReleaseBuffers() noexcept {
    // Swapping with an empty vector gives up the capacity, which clear() would keep.
    std::vector<uint8_t>().swap(textBuf_);
    std::vector<uint16_t>().swap(lson_);
    std::vector<uint16_t>().swap(dad_);
    std::vector<uint16_t>().swap(rson_);
    std::vector<uint16_t>().swap(freq_);
    std::vector<uint16_t>().swap(prnt_);
    std::vector<uint16_t>().swap(son_);
}

// ---- byte and bit input/output ----

bool TLZH::GetSourceByte(uint8_t& byte) {
    // A short read of zero bytes is how the end of the source shows up; ReadBlock clamps the count
    // to the bytes left.
    uint16_t actual = 0;
    (*read_)(&byte, 1, actual);
    return actual == 1;
}

void TLZH::PutDestByte(uint8_t byte) {
    uint16_t actual = 0;
    (*write_)(&byte, 1, actual);
    if (actual != 1) throw EWriteError(StreamWriteErrorText());
}

// Appends the top n bits (n <= 16) of code.
void TLZH::Put(unsigned n, uint16_t code) {
    // putBuf_ holds pending bits left-aligned, with putLen_ below 8 between calls. For example,
    // with putLen_ 5 and n 14, the word fills up, both bytes go out, and the last 3 bits of the
    // code come back as code << 11.
    putBuf_ |= static_cast<uint16_t>(code >> putLen_);
    putLen_ += n;
    if (putLen_ >= 8) {
        PutDestByte(static_cast<uint8_t>(putBuf_ >> 8));
        putLen_ -= 8;
        if (putLen_ >= 8) {
            PutDestByte(static_cast<uint8_t>(putBuf_));
            putLen_ -= 8;
            putBuf_ = static_cast<uint16_t>(code << (n - putLen_));
        } else {
            putBuf_ = static_cast<uint16_t>(putBuf_ << 8);
        }
    }
}

void TLZH::FlushBits() {
    // The last partial byte goes out padded with zero bits; TakeBits still counts this byte as
    // real input on the decoding side.
    if (putLen_ > 0) PutDestByte(static_cast<uint8_t>(putBuf_ >> 8));
    putLen_ = 0;
    putBuf_ = 0;
}

// Keeps more than 8 bits in the reader; past the end of the source zero bits come in.
void TLZH::FillBits() {
    // Loops until at least 9 bits are buffered, so GetByte always finds 8. The shift 8 - getLen_
    // is never negative, because getLen_ is at most 8 inside the loop.
    while (getLen_ <= 8) {
        uint8_t byte = 0;
        if (!inputEnded_) {
            if (GetSourceByte(byte))
                ++inBytes_;
            else
                inputEnded_ = true;
        }
        if (inputEnded_) byte = 0;
        getBuf_ |= static_cast<uint16_t>(byte << (8 - getLen_));
        getLen_ += 8;
    }
}

// Bits taken beyond the real input mean the code was cut short.
void TLZH::TakeBits(unsigned n) {
    bitsTaken_ += n;
    // Padding bits within the last real byte pass this check; only bits that had to be invented
    // after the source ended make it fail.
    if (bitsTaken_ > inBytes_ * 8) throw ElzhException(kTruncated);
}

unsigned TLZH::GetBit() {
    FillBits();
    unsigned bit = getBuf_ >> 15;
    getBuf_ = static_cast<uint16_t>(getBuf_ << 1);
    --getLen_;
    TakeBits(1);
    return bit;
}

unsigned TLZH::GetByte() {
    FillBits();
    unsigned byte = getBuf_ >> 8;
    getBuf_ = static_cast<uint16_t>(getBuf_ << 8);
    getLen_ -= 8;
    TakeBits(8);
    return byte;
}

// ---- adaptive Huffman model ----

void TLZH::StartModel() {
    // Each leaf starts with count 1. A son_ value of kNodes or more marks a leaf and names its
    // symbol, and prnt_[symbol + kNodes] gives the node that holds that leaf.
    for (unsigned s = 0; s < kSymbols; ++s) {
        freq_[s] = 1;
        son_[s] = static_cast<uint16_t>(s + kNodes);
        prnt_[s + kNodes] = static_cast<uint16_t>(s);
    }
    // Node j gets nodes i and i+1 as children, for j from 314 to 626. The counts therefore rise
    // with the index, which Update relies on.
    for (unsigned i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
        freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
        son_[j] = static_cast<uint16_t>(i);
        prnt_[i] = prnt_[i + 1] = static_cast<uint16_t>(j);
    }
    freq_[kNodes] = 0xFFFF;  // sentinel that stops the search in Update
    // The 0 stored as the root's parent is what ends the climb in Update's do-while.
    prnt_[kRoot] = 0;
}

// Halves the frequencies and builds the tree again from the leaves.
void TLZH::Rebuild() {
    unsigned leaves = 0;
    for (unsigned n = 0; n < kNodes; ++n) {
        if (son_[n] >= kNodes) {
            // Rounding up keeps every leaf's count at 1 or more, so no symbol drops to zero.
            freq_[leaves] = static_cast<uint16_t>((freq_[n] + 1) / 2);
            son_[leaves] = son_[n];
            ++leaves;
        }
    }
    // The sums of consecutive pairs are inserted at the point that keeps freq_ nondecreasing,
    // shifting later nodes up one place.
    for (unsigned i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
        unsigned f = freq_[i] + freq_[i + 1];
        unsigned k = j - 1;
        while (f < freq_[k]) --k;
        ++k;
        std::copy_backward(freq_.begin() + k, freq_.begin() + j, freq_.begin() + j + 1);
        std::copy_backward(son_.begin() + k, son_.begin() + j, son_.begin() + j + 1);
        freq_[k] = static_cast<uint16_t>(f);
        son_[k] = static_cast<uint16_t>(i);
    }
    // Parent links are rebuilt from scratch: a leaf has one entry, and an internal node sets both
    // of its children.
    for (unsigned n = 0; n < kNodes; ++n) {
        unsigned c = son_[n];
        if (c >= kNodes)
            prnt_[c] = static_cast<uint16_t>(n);
        else
            prnt_[c] = prnt_[c + 1] = static_cast<uint16_t>(n);
    }
}

// Counts one more occurrence of symbol and restores the order of the frequencies by
// exchanging subtrees.
void TLZH::Update(unsigned symbol) {
    // Rebuild runs before counting, so no count can pass kMaxFreq.
    if (freq_[kRoot] == kMaxFreq) Rebuild();
    unsigned c = prnt_[symbol + kNodes];
    do {
        unsigned k = ++freq_[c];
        unsigned l = c + 1;
        // If the raised count outgrows the next node, l slides to the last node with a smaller
        // count, and the two nodes trade counts and subtrees. For example, counts 3,3,3,5 with the
        // first raised to 4 trade with the third node.
        if (k > freq_[l]) {
            while (k > freq_[l + 1]) ++l;
            freq_[c] = freq_[l];
            freq_[l] = static_cast<uint16_t>(k);

            unsigned i = son_[c];
            // A leaf child has one parent entry, under its symbol; an internal child's two
            // children at i and i+1 both need the new parent.
            prnt_[i] = static_cast<uint16_t>(l);
            if (i < kNodes) prnt_[i + 1] = static_cast<uint16_t>(l);

            unsigned j = son_[l];
            son_[l] = static_cast<uint16_t>(i);
            prnt_[j] = static_cast<uint16_t>(c);
            if (j < kNodes) prnt_[j + 1] = static_cast<uint16_t>(c);
            son_[c] = static_cast<uint16_t>(j);

            c = l;
        }
        c = prnt_[c];
    } while (c != 0);
}

void TLZH::EncodeChar(unsigned symbol) {
    // Path bits from the leaf up to the root's child; sent root first. A code longer than
    // 16 bits goes out in several pieces, so it arrives whole.
    std::array<uint8_t, kNodes> path;
    unsigned length = 0;
    // Each step stores the low bit of a node's index; DecodeChar adds this bit to the first
    // child's index to pick the same node.
    unsigned k = prnt_[symbol + kNodes];
    do {
        path[length++] = static_cast<uint8_t>(k & 1);
        k = prnt_[k];
    } while (k != kRoot);

    while (length > 0) {
        unsigned n = std::min(length, 16u);
        uint16_t code = 0;
        // path[length - 1] is the bit just below the root, so the bits go out root first in the
        // top bits of code.
        for (unsigned b = 0; b < n; ++b) code = static_cast<uint16_t>(code | (path[length - 1 - b] << (15 - b)));
        Put(n, code);
        length -= n;
    }
    // The model is updated only after the symbol has been sent, in the same order DecodeChar uses,
    // so both trees change identically.
    Update(symbol);
}

void TLZH::EncodePosition(unsigned position) {
    // For example, position 100 sends the code for upper value 1 (0010) and then the low 6 bits
    // 100100.
    unsigned upper = position >> 6;
    Put(kPos.p_len[upper], static_cast<uint16_t>(kPos.p_code[upper] << 8));
    Put(6, static_cast<uint16_t>((position & 0x3F) << 10));
}

unsigned TLZH::DecodeChar() {
    unsigned c = son_[kRoot];
    while (c < kNodes) c = son_[c + GetBit()];
    c -= kNodes;
    Update(c);
    return c;
}

unsigned TLZH::DecodePosition() {
    unsigned i = GetByte();
    unsigned value = static_cast<unsigned>(kPos.d_code[i]) << 6;
    // The 8 bits read hold the l code bits plus 8 - l low bits, so l - 2 more bits complete the 6
    // low bits. For example, length 3 reads 1 more bit, and length 8 reads 6.
    unsigned extra = kPos.d_len[i] - 2u;
    while (extra-- > 0) i = (i << 1) + GetBit();
    return value | (i & 0x3F);
}

// ---- match trees: one binary tree per first byte, roots at rson_[kRing + 1 + byte] ----

void TLZH::InitTrees() {
    // Empty roots and dad_ set to kNil make every ring position count as outside any tree, which
    // is why DeleteNode skips it.
    for (unsigned i = kRing + 1; i <= kRing + 256; ++i) rson_[i] = kNil;
    for (unsigned i = 0; i < kRing; ++i) dad_[i] = kNil;
}

// Inserts ring position r into its tree and records the longest match found on the way.
void TLZH::InsertNode(unsigned r) {
    const uint8_t* key = &textBuf_[r];
    // The tree is chosen by the first byte, so the comparison starts at byte 1. Because cmp starts
    // at 1, the first step follows the root slot's rson_, the only link a root uses.
    unsigned p = kRing + 1 + key[0];
    int cmp = 1;
    rson_[r] = lson_[r] = kNil;
    matchLength_ = 0;
    for (;;) {
        if (cmp >= 0) {
            if (rson_[p] != kNil) {
                p = rson_[p];
            } else {
                rson_[p] = static_cast<uint16_t>(r);
                dad_[r] = static_cast<uint16_t>(p);
                return;
            }
        } else {
            if (lson_[p] != kNil) {
                p = lson_[p];
            } else {
                lson_[p] = static_cast<uint16_t>(r);
                dad_[r] = static_cast<uint16_t>(p);
                return;
            }
        }
        unsigned i = 1;
        for (; i < kLook; ++i) {
            cmp = static_cast<int>(key[i]) - static_cast<int>(textBuf_[p + i]);
            if (cmp != 0) break;
        }
        if (i > kThreshold) {
            // The position is stored as the distance minus one, giving the range 0..4095. For
            // example, r 100 and p 90 store 9.
            unsigned distance = ((r - p) & kRingMask) - 1;
            if (i > matchLength_) {
                matchPosition_ = static_cast<uint16_t>(distance);
                matchLength_ = static_cast<uint16_t>(i);
                // A full 60-byte match cannot be improved, and two equal keys cannot share the
                // tree, so the search stops.
                if (i >= kLook) break;
            } else if (i == matchLength_ && distance < matchPosition_) {
                matchPosition_ = static_cast<uint16_t>(distance);
            }
        }
    }
    // Full-length match: r takes p's place.
    dad_[r] = dad_[p];
    // Keeping the newer position r leaves later searches with the nearer occurrence.
    lson_[r] = lson_[p];
    rson_[r] = rson_[p];
    dad_[lson_[p]] = static_cast<uint16_t>(r);
    dad_[rson_[p]] = static_cast<uint16_t>(r);
    if (rson_[dad_[p]] == p)
        rson_[dad_[p]] = static_cast<uint16_t>(r);
    else
        lson_[dad_[p]] = static_cast<uint16_t>(r);
    dad_[p] = kNil;
}

void TLZH::DeleteNode(unsigned p) {
    // A position that was never inserted, or was already replaced by a full match, has no tree to
    // leave.
    if (dad_[p] == kNil) return;
    unsigned q;
    if (rson_[p] == kNil) {
        q = lson_[p];
    } else if (lson_[p] == kNil) {
        q = rson_[p];
    } else {
        // With two children, p's predecessor (the rightmost node of its left subtree) is unlinked
        // and takes p's place.
        q = lson_[p];
        if (rson_[q] != kNil) {
            do q = rson_[q];
            while (rson_[q] != kNil);
            rson_[dad_[q]] = lson_[q];
            dad_[lson_[q]] = dad_[q];
            lson_[q] = lson_[p];
            dad_[lson_[p]] = static_cast<uint16_t>(q);
        }
        rson_[q] = rson_[p];
        dad_[rson_[p]] = static_cast<uint16_t>(q);
    }
    dad_[q] = dad_[p];
    if (rson_[dad_[p]] == p)
        rson_[dad_[p]] = static_cast<uint16_t>(q);
    else
        lson_[dad_[p]] = static_cast<uint16_t>(q);
    dad_[p] = kNil;
}

// ---- coder operations ----

void TLZH::Encode(uint32_t& bytesRead, const TLzhBlockProc& readProc, const TLzhBlockProc& writeProc) {
    read_ = &readProc;
    write_ = &writeProc;
    BufferScope buffers(*this);
    putLen_ = 0;
    putBuf_ = 0;
    textSize_ = 0;
    matchLength_ = 0;
    matchPosition_ = 0;
    bytesRead = 0;
    StartModel();
    InitTrees();

    unsigned s = 0;
    // r is the position being coded and s the oldest position, which each new byte replaces.
    unsigned r = kRing - kLook;
    // The ring starts with spaces, exactly as Decode's does, so matches into the unwritten part
    // copy the same bytes on both sides.
    std::fill(textBuf_.begin(), textBuf_.begin() + r, static_cast<uint8_t>(' '));
    unsigned len = 0;
    uint8_t c = 0;
    while (len < kLook && GetSourceByte(c)) textBuf_[r + len++] = c;
    textSize_ = len;
    // An empty source leaves only the 4-byte header; no bits are written.
    if (len == 0) return;

    // Inserts the 60 space positions before r, so a run of spaces at the start can match at once.
    for (unsigned i = 1; i <= kLook; ++i) InsertNode(r - i);
    InsertNode(r);
    do {
        // Near the end, a match can reach past the bytes actually read, so it is clamped to len.
        if (matchLength_ > len) matchLength_ = static_cast<uint16_t>(len);
        if (matchLength_ <= kThreshold) {
            matchLength_ = 1;
            EncodeChar(textBuf_[r]);
        } else {
            // For example, a match of length 5 becomes symbol 255 - 2 + 5 = 258.
            EncodeChar(255 - kThreshold + matchLength_);
            EncodePosition(matchPosition_);
        }
        unsigned lastMatch = matchLength_;
        unsigned i = 0;
        for (; i < lastMatch && GetSourceByte(c); ++i) {
            ++textSize_;
            DeleteNode(s);
            textBuf_[s] = c;
            if (s < kLook - 1) textBuf_[s + kRing] = c;  // mirror for comparisons across the end
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            InsertNode(r);
        }
        // Once the source has ended, the window still advances, but each step shortens the
        // look-ahead and inserts only while bytes remain.
        for (; i < lastMatch; ++i) {
            DeleteNode(s);
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            if (--len != 0) InsertNode(r);
        }
    } while (len > 0);
    FlushBits();
    bytesRead = textSize_;
}

void TLZH::Decode(int32_t size, const TLzhBlockProc& readProc, const TLzhBlockProc& writeProc) {
    // A size outside 0..kLzhMaxSize is refused before any buffer is allocated.
    if (size < 0 || size > kLzhMaxSize) throw ElzhException(kBadSize);
    read_ = &readProc;
    write_ = &writeProc;
    BufferScope buffers(*this);
    getBuf_ = 0;
    getLen_ = 0;
    inBytes_ = 0;
    bitsTaken_ = 0;
    inputEnded_ = false;
    // The match trees are not needed here: only the ring and the Huffman model are used.
    StartModel();

    unsigned r = kRing - kLook;
    std::fill(textBuf_.begin(), textBuf_.begin() + r, static_cast<uint8_t>(' '));
    const uint32_t total = static_cast<uint32_t>(size);
    uint32_t count = 0;
    while (count < total) {
        unsigned c = DecodeChar();
        if (c < 256) {
            PutDestByte(static_cast<uint8_t>(c));
            textBuf_[r] = static_cast<uint8_t>(c);
            r = (r + 1) & kRingMask;
            ++count;
        } else {
            unsigned distance = DecodePosition() + 1;
            // This reverses the encoder's mapping: symbol 258 gives length 5.
            unsigned length = c - 255 + kThreshold;
            // A match that would produce more than the announced size is refused, so exactly size
            // bytes come out.
            if (length > total - count) throw ElzhException(kOverrun);
            // Copying one byte at a time lets a match overlap its own output when the distance is
            // shorter than the length, repeating recent bytes.
            for (unsigned k = 0; k < length; ++k) {
                uint8_t b = textBuf_[(r - distance) & kRingMask];
                PutDestByte(b);
                textBuf_[r] = b;
                r = (r + 1) & kRingMask;
                ++count;
            }
        }
    }
}

void TLZH::ReadBlock(void* buffer, uint16_t count, uint16_t& actual) {
    actual = count;
    int64_t left = Source->Size() - Source->Position();
    // Clamps to the bytes left, so the end of the source reports 0 bytes instead of raising.
    if (left < actual) actual = static_cast<uint16_t>(std::max<int64_t>(0, left));
    Source->ReadBuffer(buffer, actual);
}

void TLZH::WriteBlock(void* buffer, uint16_t count, uint16_t& actual) {
    Dest->WriteBuffer(buffer, count);
    actual = count;
}

// ---- stream operations ----

void CompressStream(TStream& source, TStream& dest) {
    TLZH lzh;
    lzh.Source = &source;
    lzh.Dest = &dest;
    source.SetPosition(0);
    dest.SetPosition(0);
    int64_t size = source.Size();
    // The size must fit the 4-byte header and Decode's range check.
    if (size > kLzhMaxSize) throw ElzhException(kTooLarge);
    uint32_t low = static_cast<uint32_t>(size);
    uint8_t head[4] = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(low >> 16),
                       static_cast<uint8_t>(low >> 24)};
    dest.WriteBuffer(head, 4);
    uint32_t bytesRead = 0;
    TLzhBlockProc readProc = [&lzh](void* b, uint16_t n, uint16_t& a) { lzh.ReadBlock(b, n, a); };
    TLzhBlockProc writeProc = [&lzh](void* b, uint16_t n, uint16_t& a) { lzh.WriteBlock(b, n, a); };
    lzh.Encode(bytesRead, readProc, writeProc);
}

void DecompressStream(TStream& source, TStream& dest) {
    TLZH lzh;
    lzh.Source = &source;
    lzh.Dest = &dest;
    source.SetPosition(0);
    dest.SetPosition(0);
    uint8_t head[4] = {};
    // A source shorter than the header fails like cut-short data.
    if (source.Read(head, 4) != 4) throw ElzhException(kTruncated);
    uint32_t low = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
    TLzhBlockProc readProc = [&lzh](void* b, uint16_t n, uint16_t& a) { lzh.ReadBlock(b, n, a); };
    TLzhBlockProc writeProc = [&lzh](void* b, uint16_t n, uint16_t& a) { lzh.WriteBlock(b, n, a); };
    // A header above 0x7FFFFFFF wraps to a negative value here, and Decode's range check refuses
    // it.
    lzh.Decode(static_cast<int32_t>(low), readProc, writeProc);
}
