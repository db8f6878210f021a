// The folder-browsing dialog, run through the presenter (name "SelectFolder").
#pragma once
#include <string>

namespace plat {

// Shows a directories-only dialog with the caption; root (native path, may be empty) is
// where browsing starts when folder is empty. On a choice returns true and sets folder
// (native path); on cancel returns false and leaves folder alone.
bool BrowseForFolder(const std::string& captionUtf8, const std::string& root, std::string& folder);

}  // namespace plat
