// Outside libraries loaded at run time (dlopen/dlsym/dlclose). Outside libraries of the
// system are loaded by their file name from the module folder only, never by a search.
#pragma once
#include <string>

namespace plat {

class DynLib {
public:
    DynLib() = default;
    ~DynLib() { Free(); }
    DynLib(const DynLib&) = delete;
    DynLib& operator=(const DynLib&) = delete;

    // Loads fileName (a bare name such as "Korvid.dll") from folder; false when folder is
    // empty or not absolute, when fileName holds a separator, or when loading fails.
    bool LoadFromFolder(const std::string& folder, const std::string& fileName);
    // Loads a library by its full path (a path without a separator is refused).
    bool LoadPath(const std::string& path);
    // Unloads; harmless when nothing is loaded.
    void Free();

    bool Loaded() const { return handle_ != nullptr; }
    // The address of an exported name, or null.
    void* Symbol(const char* name) const;
    template <class F>
    F Function(const char* name) const {
        return reinterpret_cast<F>(Symbol(name));
    }
    const std::string& Path() const { return path_; }
    // The loader's message for the last failure.
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

}  // namespace plat
