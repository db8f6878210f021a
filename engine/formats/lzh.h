// LZH compression of the stored templates: LZSS over a 4096-byte ring whose literals and
// match lengths are coded with an adaptive Huffman code and whose match positions with a
// fixed prefix code (the LZHUF coding). A blob is the 32-bit little-endian uncompressed
// size followed by the code; docs/lzh.md describes both.
//
// Decoding is strict: a blob announcing more than kLzhMaxSize bytes (256 MiB) or a negative
// size, code that runs out before the announced size is reached and a match reaching past
// the announced size all raise ElzhException. The output is written as it is decoded and is
// never reserved ahead from the size field.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/stream.h"

class ElzhException : public Exception {
    using Exception::Exception;
};

// Largest uncompressed size that is compressed or decompressed.
constexpr int32_t kLzhMaxSize = 256 * 1024 * 1024;

// Block procedure of the coder: moves up to count bytes and reports how many in actual.
// Reading sets actual to 0 at the end of the source.
using TLzhBlockProc = std::function<void(void* buffer, uint16_t count, uint16_t& actual)>;

class TLZH {
public:
    TLZH() = default;
    TLZH(const TLZH&) = delete;
    TLZH& operator=(const TLZH&) = delete;

    // Streams used by ReadBlock and WriteBlock (not owned).
    TStream* Source = nullptr;
    TStream* Dest = nullptr;

    // Compresses everything readProc delivers; bytesRead receives the number of bytes read.
    void Encode(uint32_t& bytesRead, const TLzhBlockProc& readProc, const TLzhBlockProc& writeProc);
    // Decompresses exactly size bytes to writeProc (see the header comment for the checks).
    void Decode(int32_t size, const TLzhBlockProc& readProc, const TLzhBlockProc& writeProc);

    // Block procedures over Source and Dest.
    void ReadBlock(void* buffer, uint16_t count, uint16_t& actual);
    void WriteBlock(void* buffer, uint16_t count, uint16_t& actual);

private:
    // Bit reader.
    uint16_t getBuf_ = 0;
    uint8_t getLen_ = 0;
    // Bit writer.
    uint8_t putLen_ = 0;
    uint16_t putBuf_ = 0;
    // Source bytes read by the encoder.
    uint32_t textSize_ = 0;
    // Result of the last match search.
    uint16_t matchPosition_ = 0;
    uint16_t matchLength_ = 0;

    // Work buffers, alive for one Encode or Decode.
    std::vector<uint8_t> textBuf_;
    std::vector<uint16_t> lson_, dad_, rson_;
    std::vector<uint16_t> freq_, prnt_, son_;

    // Decoder's account of real input: bytes delivered and bits consumed.
    uint64_t inBytes_ = 0;
    uint64_t bitsTaken_ = 0;
    bool inputEnded_ = false;

    const TLzhBlockProc* read_ = nullptr;
    const TLzhBlockProc* write_ = nullptr;

    class BufferScope;
    void AllocateBuffers();
    void ReleaseBuffers() noexcept;

    bool GetSourceByte(uint8_t& byte);
    void PutDestByte(uint8_t byte);

    void Put(unsigned n, uint16_t code);
    void FlushBits();
    void FillBits();
    void TakeBits(unsigned n);
    unsigned GetBit();
    unsigned GetByte();

    void StartModel();
    void Rebuild();
    void Update(unsigned symbol);
    void EncodeChar(unsigned symbol);
    void EncodePosition(unsigned position);
    unsigned DecodeChar();
    unsigned DecodePosition();

    void InitTrees();
    void InsertNode(unsigned r);
    void DeleteNode(unsigned p);
};

// Writes the low 32 bits of source's size and the code of source's whole content to dest,
// both from position 0; dest is not truncated. Sources above kLzhMaxSize are refused.
void CompressStream(TStream& source, TStream& dest);
// Reads a blob from source's start and writes the announced number of bytes to dest from
// its start; dest is not truncated. Damaged blobs raise ElzhException.
void DecompressStream(TStream& source, TStream& dest);
