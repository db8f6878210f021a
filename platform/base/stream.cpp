/*
 * Byte streams with one interface: TStream derives Size and the throwing ReadBuffer and
 * WriteBuffer from each stream's own Read, Write and Seek. TMemoryStream keeps a byte vector and a
 * position. It saves by writing a held part file beside the target and renaming it over the
 * target, so the target only ever holds one whole version. TFileStream wraps a stdio FILE, opened
 * by mode in its constructor and closed in its destructor.
 */
#include "platform/base/stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/files.h"
#include "platform/base/partfiles.h"

namespace {
// Builds the GBK message for a failed creation from the path, converted to GBK, and the system
// text of code.
AnsiString CannotCreate(const std::string& path, int code) {
    return G("无法创建文件“") + plat::ToGbk(path) + G("”：") + SystemErrorText(code);
}
}  // namespace

// Seeks to the end and back to the saved position, so the caller's position is unchanged
// afterwards.
int64_t TStream::Size() {
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

// A short read counts as a failure. A count of 0 never calls Read, and a negative count always
// throws.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count < 0 || (count > 0 && Read(buffer, count) != count)) throw EReadError(StreamReadErrorText());
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0 || (count > 0 && Write(buffer, count) != count)) throw EWriteError(StreamWriteErrorText());
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    // At or past the end this returns 0. Otherwise it copies only what lies between pos_ and the
    // end: with 10 bytes, pos_ 8 and count 5, it copies 2.
    if (count <= 0 || pos_ >= static_cast<int64_t>(data_.size())) return 0;
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data_.size()) - pos_);
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // Writing past the end grows the buffer, and any gap left by an earlier seek beyond the end is
    // filled with zeros.
    int64_t end = pos_ + count;
    if (end > static_cast<int64_t>(data_.size())) data_.resize(static_cast<size_t>(end));
    std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
    pos_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0
                   : origin == TSeekOrigin::soCurrent ? pos_
                                                      : static_cast<int64_t>(data_.size());
    // The position is clamped at 0 but not at the end, so a later Write can extend the data.
    pos_ = std::max<int64_t>(0, base + offset);
    return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
    data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
    // When the data shrinks below the position, the position moves back to the new end.
    if (pos_ > size) pos_ = size;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    // Copies the whole source from its beginning, whatever its position was. The data is replaced
    // and the position reset to 0.
    source.SetPosition(0);
    int64_t size = source.Size();
    data_.assign(static_cast<size_t>(size), 0);
    source.ReadBuffer(data_.data(), size);
    pos_ = 0;
}

void TMemoryStream::SaveToStream(TStream& target) const {
    target.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    TFileStream file(path, TFileMode::fmOpenRead);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& path, Durability durability) const {
    // Every save writes a file of its own beside path, so writers saving one file at once never
    // meet: each rename puts one whole version in place. That file is held while it is written
    // and named ".<name>.velora-XXXXXX.new", a mark no user's file carries; the ones of path that
    // a killed save left go with a later save. (A killed run's page files go with its whole folder.)
    const size_t slash = path.rfind('/');
    // "/a/b.txt" gives folder "/a" and prefix ".b.txt.velora-". "b.txt" gives folder "." and "/b"
    // gives folder "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".velora-";
    std::string temp;
    const int fd = plat::CreateHeldFile(plat::JoinPath(folder, prefix), ".new", temp);
    if (fd < 0) throw EFCreateError(CannotCreate(path, errno));
    // The new file, made first, tells the file system's time for the others' ages.
    if (durability == Durability::Durable) plat::RemoveAbandonedFiles(folder, prefix, ".new", fd);
    int failure = plat::WriteAll(fd, data_.data(), data_.size());
    // fsync runs only for Durable saves. A failing close also counts, since close can report a
    // delayed write error.
    if (failure == 0 && durability == Durability::Durable && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        ::unlink(temp.c_str());
        throw EWriteError(G("无法写入文件“") + plat::ToGbk(path) + G("”：") + SystemErrorText(failure));
    }
    // rename replaces whatever is at path in one step. On failure the part file is removed, so
    // nothing is left behind.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int why = errno;
        ::unlink(temp.c_str());
        throw EFCreateError(CannotCreate(path, why));
    }
}

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
    // Any mode other than read or read-write opens with "w+b", which creates the file or empties
    // an existing one.
    const char* how = mode == TFileMode::fmOpenRead ? "rb" : mode == TFileMode::fmOpenReadWrite ? "r+b" : "w+b";
    file_ = std::fopen(path.c_str(), how);
    if (!file_) {
        const int code = errno;
        if (mode == TFileMode::fmCreate) throw EFCreateError(CannotCreate(path, code));
        throw EFOpenError(G("无法打开文件“") + plat::ToGbk(path) + G("”：") + SystemErrorText(code));
    }
}

TFileStream::~TFileStream() {
    if (file_) std::fclose(file_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), file_));
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    // A failed seek returns -1 instead of throwing. Otherwise the new absolute position is
    // returned.
    if (fseeko(file_, offset, whence) != 0) return -1;
    return ftello(file_);
}

void TFileStream::SetSize(int64_t size) {
    // Buffered bytes are flushed first so they are in the file before it is truncated.
    std::fflush(file_);
    if (ftruncate(fileno(file_), size) != 0) throw EWriteError(StreamWriteErrorText());
}

void TFileStream::Flush(bool sync) {
    if (std::fflush(file_) != 0 || (sync && fsync(fileno(file_)) != 0)) throw EWriteError(StreamWriteErrorText());
}
