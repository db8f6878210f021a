// Streams in the manner of the class library: Read/Write/Seek on memory and files.
// Readers are bounds-checked: ReadBuffer raises EReadError rather than reading short.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/errors.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns the number read.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes count bytes; returns the number written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    int64_t Size();
    int64_t Remaining() { return Size() - Position(); }
    virtual void SetSize(int64_t size) = 0;

    // Whole reads and writes; a short read raises EReadError (StreamReadErrorText()),
    // a short write EWriteError (StreamWriteErrorText()).
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

    void Clear() { data_.clear(); pos_ = 0; }
    const uint8_t* Memory() const { return data_.data(); }
    uint8_t* Memory() { return data_.data(); }
    const std::vector<uint8_t>& Bytes() const { return data_; }
    void LoadFromStream(TStream& source);
    void SaveToStream(TStream& target) const;
    // Raises EFOpenError when the file cannot be opened.
    void LoadFromFile(const std::string& path);
    // Writes a new file beside path and renames it over path only on success;
    // raises EFCreateError / EWriteError on failure. Durable writes reach the disk before the
    // rename; scratch files (page files of a run) may skip that.
    enum class Durability { Durable, Scratch };
    void SaveToFile(const std::string& path, Durability durability = Durability::Durable) const;

private:
    std::vector<uint8_t> data_;
    int64_t pos_ = 0;
};

enum class TFileMode { fmOpenRead, fmOpenReadWrite, fmCreate };

class TFileStream : public TStream {
public:
    // Raises EFOpenError (open modes) or EFCreateError (create) with the path.
    TFileStream(const std::string& path, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    // Flushes to the file (and with sync to the disk); raises EWriteError on failure.
    void Flush(bool sync = true);

private:
    std::FILE* file_ = nullptr;
    std::string path_;
};
