// The one door through which the engine and the game read asset files. Reads go to
// AssetFS first; the game points it at the tree embedded in the program before anything
// loads. Paths the tree lacks are then tried on disk, as given.
#pragma once

#include <istream>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "grevel/fileutil/fs.h"

namespace grevel::fileutil {

// The tree reads go to first: the current working directory until replaced. Replace it
// once at start-up, before any task reads through this package; the tree must live for the
// rest of the run.
const FS& AssetFS();
void SetAssetFS(const FS* fs);

// Turn every backslash of a path into a slash before asking AssetFS (on).
extern bool ConvertBackslashes;
// When AssetFS cannot open or read a path, try the path as given on disk (on).
extern bool FallBackToOS;

base::Result<std::unique_ptr<std::istream>> Open(std::string_view path);
base::Result<std::string> ReadFile(std::string_view path);
// Reads a folder of AssetFS only (no disk fall-back); entries in name order.
base::Result<std::vector<DirEntry>> ReadDir(std::string_view path);

}  // namespace grevel::fileutil
