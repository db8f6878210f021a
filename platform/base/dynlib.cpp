/*
 * Loads a shared library with dlopen and hands out its exported symbols. LoadFromFolder checks
 * that the folder is absolute and the name bare, then joins them for LoadPath, which refuses any
 * path without a slash before opening it. Every load first frees the library held, and a failure
 * leaves the loader's message in error_, which Free keeps.
 */
#include "platform/base/dynlib.h"

#include <dlfcn.h>

#include "platform/base/files.h"

namespace plat {

bool DynLib::LoadFromFolder(const std::string& folder, const std::string& fileName) {
    Free();
    if (folder.empty() || folder.front() != '/') {
        error_ = "module folder is not an absolute path: " + folder;
        return false;
    }
    if (fileName.empty() || fileName.find('/') != std::string::npos) {
        error_ = "not a bare library file name: " + fileName;
        return false;
    }
    return LoadPath(JoinPath(folder, fileName));
}

bool DynLib::LoadPath(const std::string& path) {
    Free();
    if (path.find('/') == std::string::npos) {  // a bare name would make the loader search
        error_ = "library path without a folder: " + path;
        return false;
    }
    // Clears any earlier loader message, so the dlerror read after a failed dlopen belongs to this
    // call.
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? e : ("cannot load " + path);
        return false;
    }
    path_ = path;
    error_.clear();
    return true;
}

void DynLib::Free() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
    path_.clear();
}

void* DynLib::Symbol(const char* name) const {
    if (!handle_ || !name) return nullptr;
    return dlsym(handle_, name);
}

}  // namespace plat
