#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/formats/lzh.h"
#include "platform/base/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& data) {
    TMemoryStream source(data), dest;
    CompressStream(source, dest);
    return dest.Bytes();
}

Bytes Decompress(const Bytes& blob) {
    TMemoryStream source(blob), dest;
    DecompressStream(source, dest);
    return dest.Bytes();
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Words from a small vocabulary: many matches of every length mixed with literals.
Bytes WordSoup(size_t n, unsigned seed) {
    static const char* const words[] = {"cell",   "line ", "report", "\r\n",  "0.00",   "total", " ",
                                        "page 1", "grid",  "\x20\x20\x20\x20", "font", "x",     "KFL"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % (sizeof words / sizeof words[0])];
        out.insert(out.end(), w, w + std::strlen(w));
        if (rng() % 7 == 0) out.push_back(static_cast<uint8_t>(rng()));
    }
    return out;
}

uint32_t SizeField(const Bytes& blob) {
    return blob[0] | (blob[1] << 8) | (blob[2] << 16) | (static_cast<uint32_t>(blob[3]) << 24);
}

struct RoundTripCase {
    const char* name;
    Bytes data;
};

TEST(LzhRoundTrip, RestoresEveryKindOfInput) {
    Bytes allBytes(256 * 3);
    for (size_t i = 0; i < allBytes.size(); ++i) allBytes[i] = static_cast<uint8_t>(i);
    Bytes runs;
    for (int len = 1; len <= 130; ++len) runs.insert(runs.end(), len, static_cast<uint8_t>(len % 3));
    Bytes periodic;  // repeats further back than the ring holds
    Bytes block = RandomBytes(5000, 11);
    for (int i = 0; i < 3; ++i) periodic.insert(periodic.end(), block.begin(), block.end());

    // The adaptive code is rebuilt each time 0x8000 symbols have been counted (the first time
    // after about 32500 symbols, then about every 16000): the random and mixed inputs below
    // send hundreds of thousands of symbols and so rebuild it many times.
    const std::vector<RoundTripCase> cases = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0xFF}},
        {"100 spaces", Bytes(100, ' ')},
        {"zeros", Bytes(70000, 0)},
        {"all byte values", allBytes},
        {"growing runs", runs},
        {"text", FromText("The quick brown fox jumps over the lazy dog. The quick brown fox.")},
        {"period beyond ring", periodic},
        {"random 300 KB", RandomBytes(300000, 1)},
        {"word soup 1 MB", WordSoup(1000000, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes blob = Compress(c.data);
        ASSERT_GE(blob.size(), 4u);
        EXPECT_EQ(SizeField(blob), c.data.size());
        EXPECT_EQ(Decompress(blob), c.data);
    }
}

TEST(LzhRoundTrip, CompressesRepetitiveData) {
    Bytes soup = WordSoup(200000, 3);
    EXPECT_LT(Compress(soup).size(), soup.size() / 3);
    EXPECT_LT(Compress(Bytes(100000, 'z')).size(), 100000u / 40);
}

// Expected bytes worked out by hand from the coding. In the starting tree symbol s is the
// leaf node s, and node 314 + k is the parent of nodes 2k and 2k + 1, so a code is read off
// by following parents up to the root (626); odd nodes are 1 bits.
TEST(LzhExactBytes, MatchHandWorkedCodes) {
    // Empty source: the size field alone.
    EXPECT_EQ(Compress({}), (Bytes{0, 0, 0, 0}));

    // 'A' (symbol 65): nodes 65, 346, 487, 557, 592, 610, 619, 623, 625 give, root first,
    // 1 1 1 0 0 1 1 0 1; padded: 1110 0110 1000 0000.
    EXPECT_EQ(Compress({'A'}), (Bytes{1, 0, 0, 0, 0xE6, 0x80}));

    // 100 spaces: the ring starts full of spaces, so the first symbol is a 60-byte match
    // (symbol 313: nodes 313, 470, 549, 588, 608, 618, 623, 625 give 1100 0101) at position
    // value 59 (the farthest of the equal candidates kept in the tree): upper bits 0 as 000,
    // lower bits 111011. So 11000101 00011101 1...
    Bytes spaces = Compress(Bytes(100, ' '));
    ASSERT_GE(spaces.size(), 7u);
    EXPECT_EQ(Bytes(spaces.begin(), spaces.begin() + 6), (Bytes{100, 0, 0, 0, 0xC5, 0x1D}));
    EXPECT_EQ(spaces[6] & 0x80, 0x80);
    EXPECT_LE(spaces.size(), 10u);
}

TEST(LzhExactBytes, DecodesHandMadeBlobs) {
    // Symbol 256 (a 3-byte match: nodes 256, 442, 535, 581, 604, 616, 622, 625 give
    // 1000 1100) at position value 0 (000 000000) copies three ring spaces: 17 bits.
    const Bytes threeSpaces = {3, 0, 0, 0, 0x8C, 0x00, 0x00};
    EXPECT_EQ(Decompress(threeSpaces), Bytes(3, ' '));
    EXPECT_EQ(Decompress({1, 0, 0, 0, 0xE6, 0x80}), Bytes{'A'});
    EXPECT_EQ(Decompress({0, 0, 0, 0}), Bytes{});

    // The same code cut after 16 of its 17 bits.
    EXPECT_THROW(Decompress({3, 0, 0, 0, 0x8C, 0x00}), ElzhException);
    // The 3-byte match does not fit in an announced size of 2.
    EXPECT_THROW(Decompress({2, 0, 0, 0, 0x8C, 0x00, 0x00}), ElzhException);
}

TEST(LzhDamagedInput, TruncationAtEveryOffsetIsAnError) {
    Bytes data = WordSoup(400, 5);
    Bytes blob = Compress(data);
    ASSERT_GT(blob.size(), 20u);
    for (size_t cut = 0; cut < blob.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes part(blob.begin(), blob.begin() + cut);
        EXPECT_THROW(Decompress(part), ElzhException);
    }
}

TEST(LzhDamagedInput, RefusesOutOfRangeSizesWithoutWritingOrReserving) {
    struct SizeCase {
        uint32_t size;
        const char* name;
    };
    const SizeCase cases[] = {
        {0x10000001u, "just above 256 MiB"},
        {0x7FFFFFFFu, "largest positive"},
        {0x80000000u, "smallest negative"},
        {0xFFFFFFFFu, "minus one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes blob = {static_cast<uint8_t>(c.size), static_cast<uint8_t>(c.size >> 8),
                      static_cast<uint8_t>(c.size >> 16), static_cast<uint8_t>(c.size >> 24)};
        Bytes body = Compress(Bytes(1000, 'q'));
        blob.insert(blob.end(), body.begin() + 4, body.end());
        TMemoryStream source(blob), dest;
        EXPECT_THROW(DecompressStream(source, dest), ElzhException);
        EXPECT_EQ(dest.Size(), 0);
    }
}

TEST(LzhDamagedInput, SizeWithinLimitButShortCodeStopsEarly) {
    // 256 MiB announced, a few bytes of code: the error comes when the code runs out, after
    // a few kilobytes of output, and quickly.
    Bytes blob = Compress(Bytes(600, 'q'));
    blob[0] = 0;
    blob[1] = 0;
    blob[2] = 0;
    blob[3] = 0x10;
    TMemoryStream source(blob), dest;
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(DecompressStream(source, dest), ElzhException);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_LT(dest.Size(), 100000);
}

TEST(LzhDamagedInput, GarbageNeverCrashes) {
    // Arbitrary code under a plausible size: either an error or exactly the announced size.
    for (unsigned seed = 0; seed < 200; ++seed) {
        Bytes blob = RandomBytes(4 + seed % 64, seed);
        blob[2] = 0;
        blob[3] = 0;
        TMemoryStream source(blob), dest;
        try {
            DecompressStream(source, dest);
            EXPECT_EQ(static_cast<uint32_t>(dest.Size()), SizeField(blob));
        } catch (const ElzhException&) {
        }
    }
}

TEST(LzhStreams, LeaveOldTailsAndDecodeDespiteThem) {
    Bytes data = WordSoup(3000, 7);
    Bytes blob = Compress(data);

    // Compressing over a longer stream keeps its tail; the size field still bounds decoding.
    TMemoryStream dest(Bytes(blob.size() + 500, 0xAB));
    TMemoryStream source(data);
    CompressStream(source, dest);
    ASSERT_EQ(dest.Size(), static_cast<int64_t>(blob.size() + 500));
    EXPECT_EQ(Bytes(dest.Bytes().begin(), dest.Bytes().begin() + blob.size()), blob);
    EXPECT_EQ(dest.Bytes().back(), 0xAB);
    EXPECT_EQ(Decompress(dest.Bytes()), data);

    // Decompressing over a longer stream keeps its tail too.
    TMemoryStream packed(blob), out(Bytes(data.size() + 10, 0xCD));
    packed.SetPosition(17);
    out.SetPosition(5);
    DecompressStream(packed, out);
    EXPECT_EQ(Bytes(out.Bytes().begin(), out.Bytes().begin() + data.size()), data);
    EXPECT_EQ(out.Bytes().back(), 0xCD);
}

TEST(LzhCoder, EncodeAndDecodeThroughBlockProcedures) {
    Bytes data = WordSoup(5000, 9);
    size_t readPos = 0;
    Bytes code;
    TLzhBlockProc reader = [&](void* buffer, uint16_t count, uint16_t& actual) {
        actual = static_cast<uint16_t>(std::min<size_t>(count, data.size() - readPos));
        std::memcpy(buffer, data.data() + readPos, actual);
        readPos += actual;
    };
    TLzhBlockProc writer = [&](void* buffer, uint16_t count, uint16_t& actual) {
        auto* p = static_cast<uint8_t*>(buffer);
        code.insert(code.end(), p, p + count);
        actual = count;
    };
    TLZH encoder;
    uint32_t bytesRead = 0;
    encoder.Encode(bytesRead, reader, writer);
    EXPECT_EQ(bytesRead, data.size());
    Bytes blob = Compress(data);
    EXPECT_EQ(Bytes(blob.begin() + 4, blob.end()), code);

    size_t codePos = 0;
    Bytes decoded;
    TLzhBlockProc codeReader = [&](void* buffer, uint16_t count, uint16_t& actual) {
        actual = static_cast<uint16_t>(std::min<size_t>(count, code.size() - codePos));
        std::memcpy(buffer, code.data() + codePos, actual);
        codePos += actual;
    };
    TLzhBlockProc sink = [&](void* buffer, uint16_t count, uint16_t& actual) {
        auto* p = static_cast<uint8_t*>(buffer);
        decoded.insert(decoded.end(), p, p + count);
        actual = count;
    };
    TLZH decoder;
    decoder.Decode(static_cast<int32_t>(data.size()), codeReader, sink);
    EXPECT_EQ(decoded, data);
}

TEST(LzhCoder, WriteErrorsPassToTheCaller) {
    TLZH coder;
    uint32_t bytesRead = 0;
    Bytes data(100, 'w');
    size_t pos = 0;
    TLzhBlockProc reader = [&](void* buffer, uint16_t, uint16_t& actual) {
        actual = pos < data.size() ? 1 : 0;
        if (actual) static_cast<uint8_t*>(buffer)[0] = data[pos++];
    };
    TLzhBlockProc failing = [](void*, uint16_t, uint16_t&) { throw EWriteError("Stream write error"); };
    EXPECT_THROW(coder.Encode(bytesRead, reader, failing), EWriteError);
    // The same object works again afterwards.
    pos = 0;
    Bytes out;
    TLzhBlockProc writer = [&](void* buffer, uint16_t count, uint16_t& actual) {
        out.insert(out.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + count);
        actual = count;
    };
    coder.Encode(bytesRead, reader, writer);
    EXPECT_EQ(bytesRead, 100u);
    EXPECT_FALSE(out.empty());
}

TEST(LzhDamagedInput, ShortSizeFieldIsAnError) {
    for (size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(Decompress(Bytes(n, 0)), ElzhException);
    }
}

}  // namespace
