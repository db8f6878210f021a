// A file system that refuses some ways of naming a file, played through plat::SetFileSystemCalls:
// each call given an error number answers -1 with it, the others go to the system. The calls made
// are recorded in order.
#pragma once
#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/partfiles.h"

namespace testing_support {

struct Refusals {
    int unnamed = 0;          // open with O_TMPFILE
    int renameNoReplace = 0;  // renameat2 with RENAME_NOREPLACE
    int link = 0;
    int rename = 0;  // the plain rename, which replaces
    int linkUnnamed = 0;  // linkat of a file without a name
};

class RefusingFileSystem {
public:
    explicit RefusingFileSystem(const Refusals& refusals) {
        Current() = refusals;
        Calls().clear();
        plat::FileSystemCalls calls{};
        calls.openUnnamed = [](const char* folder, int flags, unsigned mode) {
            return Answer("openUnnamed", Current().unnamed, [&] { return System().openUnnamed(folder, flags, mode); });
        };
        calls.renameNoReplace = [](const char* from, const char* to) {
            return Answer("renameNoReplace", Current().renameNoReplace,
                          [&] { return System().renameNoReplace(from, to); });
        };
        calls.link = [](const char* from, const char* to) {
            return Answer("link", Current().link, [&] { return System().link(from, to); });
        };
        calls.rename = [](const char* from, const char* to) {
            return Answer("rename", Current().rename, [&] { return System().rename(from, to); });
        };
        calls.linkUnnamed = [](int fd, const char* to) {
            return Answer("linkUnnamed", Current().linkUnnamed, [&] { return System().linkUnnamed(fd, to); });
        };
        previous_ = plat::SetFileSystemCalls(calls);
    }
    ~RefusingFileSystem() { plat::SetFileSystemCalls(previous_); }
    RefusingFileSystem(const RefusingFileSystem&) = delete;
    RefusingFileSystem& operator=(const RefusingFileSystem&) = delete;

    // The calls made since the object was made, in order.
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }

private:
    static Refusals& Current() {
        static Refusals refusals;
        return refusals;
    }
    static const plat::FileSystemCalls& System() {
        static const plat::FileSystemCalls system = plat::SystemFileSystemCalls();
        return system;
    }
    template <typename Call>
    static int Answer(const char* name, int refusal, Call call) {
        Calls().push_back(name);
        if (refusal == 0) return call();
        errno = refusal;
        return -1;
    }
    plat::FileSystemCalls previous_;
};

}  // namespace testing_support
