// The image cache: pictures loaded through the engine's file access, kept by name.
//
// Every load stores its picture twice, under the name it was loaded by (the full path) and
// under its base name (after the last "/" or "\"), so later lookups find it either way; a later
// load of either name overwrites the entry, and of two files sharing a base name the one stored
// last owns it. Cached pictures are shared and never repainted: a sprite handed out by the cache
// shows the cached picture until its own Modify or Filter gives it a new one.
//
// Sprite sheets: a picture cut into equal cells, Sheet[i][j] being column i from the left and
// row j from the top. The batch loader cuts pictures whose path names a cell size: a file path
// like "tiles32x16.png" (no digit before the size), or a folder path ending in "64x64".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "grevel/alg/intgeom/intgeom.h"
#include "grevel/render/image.h"
#include "grevel/render/sprite.h"

namespace grevel::render {

using Sheet = std::vector<std::vector<std::shared_ptr<const Image>>>;

// A TrueType or OpenType font file that parsed: its bytes, kept for the font generators.
struct ParsedFont {
  std::string bytes;
  std::string family;  // the family name the file gives, may be empty
  int64_t glyphs = 0;  // number of glyphs in the first face
};

class Cache {
 public:
  Cache() = default;

  // Loads file afresh, stores it under both names and returns a sprite at (0, 0), layer 0,
  // over the stored picture.
  base::Result<std::shared_ptr<Sprite>> LoadSprite(const std::string& file);
  // A sprite over the picture stored under file exactly as given (full path or base name);
  // NotFound naming file when there is none.
  base::Result<std::shared_ptr<Sprite>> GetSprite(const std::string& file) const;
  // Loads and stores the picture as LoadSprite does, cuts it into cells of cellSize and stores
  // the sheet under both names.
  base::Result<std::shared_ptr<const Sheet>> LoadSheet(const std::string& file, intgeom::Point2 cellSize);
  // The sheet stored under name exactly as given; NotFound naming it when there is none.
  base::Result<std::shared_ptr<const Sheet>> GetSheet(const std::string& name) const;
  // Reads and parses a font file (always afresh) and stores it under both names.
  base::Result<std::shared_ptr<const ParsedFont>> LoadFont(const std::string& file);

  // Loads and stores a picture as LoadSprite does, with blank loading (see BlankBatchLoad).
  base::Result<std::shared_ptr<const Image>> LoadImage(const std::string& file, int64_t maxFileSize);

 private:
  mutable std::shared_mutex imageLock_;
  std::unordered_map<std::string, std::shared_ptr<const Image>> loadedImages_;
  mutable std::shared_mutex sheetLock_;
  std::unordered_map<std::string, std::shared_ptr<const Sheet>> loadedSheets_;
  mutable std::shared_mutex fontLock_;
  std::unordered_map<std::string, std::shared_ptr<const ParsedFont>> loadedFonts_;
};

std::shared_ptr<Cache> NewCache();

// The cache batch loading, font generation and the package-level calls use.
Cache& SharedCache();
base::Result<std::shared_ptr<Sprite>> LoadSprite(const std::string& file);
base::Result<std::shared_ptr<Sprite>> GetSprite(const std::string& file);

// The last path element (after the last "/" or "\").
std::string BaseName(const std::string& path);
// The lower-cased extension with its dot, from the last "." of the name; empty when there is
// none or a "/" or "\" comes after it.
std::string Extension(const std::string& path);

// Reads one picture through the engine's file access and converts it to a premultiplied
// image. With maxFileSize not 0, a file larger than that on disk (under the same path) is
// not decoded: only its header is read, and the result is a transparent picture of its size.
// A file without a decoder for its extension fails with
// "No decoder available for file type: <ext>".
base::Result<Image> LoadImageNoCache(const std::string& file, int64_t maxFileSize);

// Cuts img into cells of cellSize: the width and height must be positive and divide the
// picture's right and bottom edges, giving at least one column and one row (InvalidInput
// "cellSize.X", "cellSize.Y" or "cellSize" otherwise).
base::Result<Sheet> MakeSheet(const Image& img, intgeom::Point2 cellSize);

// The cell size a path names for the batch loader, if any.
bool SheetCellSize(const std::string& path, intgeom::Point2& cellSize);

// Loads every picture under baseFolder of the engine's file tree into SharedCache, one task per
// file, and cuts the ones whose path names a cell size into sheets; returns when all are done.
// Only extensions of the decoder table as written (lower case) are loaded. A file that fails
// is logged and skipped; only a base folder that cannot be read fails the batch (InvalidInput
// "baseFolder"). maxFileSize: see LoadImageNoCache (0 decodes everything).
base::Result<void> BlankBatchLoad(const std::string& baseFolder, int64_t maxFileSize);

}  // namespace grevel::render
