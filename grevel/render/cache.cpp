/*
 * Loads pictures, sprite sheets and fonts, and keeps them in maps under both full path and base
 * name. A picture goes from file to decoder to premultiplied image before it is stored; sheets are
 * cut from a picture that has just been stored. Reading and decoding happen outside the locks,
 * which cover only the map accesses, and the image and sheet locks are never held together. Batch
 * loading walks a folder tree, starts one task per file on the shared cache and waits for them
 * all.
 */
#include "grevel/render/cache.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "base/lasting.h"
#include "grevel/dlog/dlog.h"
#include "grevel/fileutil/open.h"
#include "grevel/render/decode.h"
#include "grevel/render/errors.h"
#include "grevel/render/font_parse.h"
#include "grevel/task/group.h"

namespace grevel::render {

// A path ending in a separator gives an empty name.
std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Extension(const std::string& path) {
  // Searching for dots and separators together finds whichever comes last: in "a.b/c" that is the
  // slash, so the dot in the folder name is not taken for an extension.
  size_t dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.') return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

namespace {

// The file's size on disk under the same path, when it can be read.
bool DiskSize(const std::string& file, uintmax_t& size) {
  // The error_code overload reports a missing file through ec instead of throwing.
  std::error_code ec;
  size = std::filesystem::file_size(file, ec);
  return !ec;
}

}  // namespace

base::Result<Image> LoadImageNoCache(const std::string& file, int64_t maxFileSize) {
  auto opened = fileutil::Open(file);
  if (!opened.ok()) return opened.error();
  std::istream& in = **opened;  // closed when `opened` goes, on every way out
  const std::string ext = Extension(file);

  if (maxFileSize != 0) {
    // An extension without a header decoder skips the size check and is decoded in full, whatever
    // its size.
    if (auto header = CfgDecoderFor(ext)) {
      // The size is capped at INT64_MAX before the signed comparison, since a larger value would
      // turn negative and pass as small.
      uintmax_t size = 0;
      // A size that cannot be read (the picture comes from the embedded tree) loads in full.
      if (DiskSize(file, size) && static_cast<int64_t>(std::min<uintmax_t>(size, INT64_MAX)) > maxFileSize) {
        auto cfg = (*header)(in);
        if (!cfg.ok()) return cfg.error();
        return Image(cfg->width, cfg->height);
      }
    }
  }
  auto decoder = DecoderFor(ext);
  if (!decoder) return base::Error("No decoder available for file type: " + ext);
  auto decoded = (*decoder)(in);
  if (!decoded.ok()) return decoded.error();
  return ToImage(std::move(*decoded));
}

// Copies the picture into separate cell images, so the sheet does not depend on img afterwards.
// Edges at 64 and 32 with cells of 32x16 give two columns of two cells.
base::Result<Sheet> MakeSheet(const Image& img, intgeom::Point2 cellSize) {
  const int64_t cw = cellSize.X(), ch = cellSize.Y();
  if (cw <= 0) return InvalidInputError("cellSize.X");
  if (ch <= 0) return InvalidInputError("cellSize.Y");
  const int64_t maxX = img.MaxX(), maxY = img.MaxY();
  if (maxX % cw != 0) return InvalidInputError("cellSize.X");
  if (maxY % ch != 0) return InvalidInputError("cellSize.Y");
  const int64_t cols = maxX / cw, rows = maxY / ch;
  // An edge at 0 passes the remainder checks, because 0 divides evenly, and is refused here.
  if (cols <= 0 || rows <= 0) return InvalidInputError("cellSize");
  Sheet sheet(static_cast<size_t>(cols));
  for (int64_t i = 0; i < cols; ++i) {
    auto& column = sheet[static_cast<size_t>(i)];
    column.reserve(static_cast<size_t>(rows));
    for (int64_t j = 0; j < rows; ++j) {
      auto cell = std::make_shared<Image>(static_cast<int>(cw), static_cast<int>(ch));
      // Top left pixel of the cell: with 32x16 cells, column 1 and row 2 start at (32, 32).
      const int x0 = static_cast<int>(i * cw), y0 = static_cast<int>(j * ch);
      for (int y = 0; y < cell->height; ++y)
        for (int x = 0; x < cell->width; ++x) cell->Set(x, y, img.At(x0 + x, y0 + y));
      column.push_back(std::move(cell));
    }
  }
  return sheet;
}

// ---- Cache ----

base::Result<std::shared_ptr<const Image>> Cache::LoadImage(const std::string& file, int64_t maxFileSize) {
  // Decoding before taking the lock keeps lookups from waiting on the disk. Two tasks loading the
  // same file both decode it, and the later store wins; a failed load leaves existing entries
  // alone.
  auto loaded = LoadImageNoCache(file, maxFileSize);
  if (!loaded.ok()) return loaded.error();
  auto img = std::make_shared<const Image>(std::move(*loaded));
  std::unique_lock lock(imageLock_);
  loadedImages_[file] = img;
  loadedImages_[BaseName(file)] = img;
  return img;
}

base::Result<std::shared_ptr<Sprite>> Cache::LoadSprite(const std::string& file) {
  auto img = LoadImage(file, 0);
  if (!img.ok()) return img.error();
  return NewSprite(0, 0, *img);
}

base::Result<std::shared_ptr<Sprite>> Cache::GetSprite(const std::string& file) const {
  std::shared_lock lock(imageLock_);
  auto it = loadedImages_.find(file);
  // find is used because operator[] would insert an empty entry, which a shared lock does not
  // permit.
  if (it == loadedImages_.end()) return NotFoundError(file);
  return NewSprite(0, 0, it->second);
}

base::Result<std::shared_ptr<const Sheet>> Cache::LoadSheet(const std::string& file,
                                                            intgeom::Point2 cellSize) {
  // The picture is stored before the cell size is checked, so it stays in the cache even when
  // cutting fails.
  auto img = LoadImage(file, 0);
  if (!img.ok()) return img.error();
  auto sheet = MakeSheet(**img, cellSize);
  if (!sheet.ok()) return sheet.error();
  auto shared = std::make_shared<const Sheet>(std::move(*sheet));
  std::unique_lock lock(sheetLock_);
  loadedSheets_[file] = shared;
  loadedSheets_[BaseName(file)] = shared;
  return shared;
}

base::Result<std::shared_ptr<const Sheet>> Cache::GetSheet(const std::string& name) const {
  std::shared_lock lock(sheetLock_);
  auto it = loadedSheets_.find(name);
  if (it == loadedSheets_.end()) return NotFoundError(name);
  return it->second;
}

base::Result<std::shared_ptr<const ParsedFont>> Cache::LoadFont(const std::string& file) {
  auto bytes = fileutil::ReadFile(file);
  if (!bytes.ok()) return bytes.error();
  auto font = ParseFont(std::move(*bytes));
  if (!font.ok()) return font.error();
  auto shared = std::make_shared<const ParsedFont>(std::move(*font));
  // Taken only after parsing has succeeded, so a bad font file never replaces a stored one.
  std::unique_lock lock(fontLock_);
  loadedFonts_[file] = shared;
  loadedFonts_[BaseName(file)] = shared;
  return shared;
}

std::shared_ptr<Cache> NewCache() { return std::make_shared<Cache>(); }

Cache& SharedCache() {
  // The reference is bound on the first call, so all callers share one Cache.
  static auto& cache = base::Lasting<Cache>();
  return cache;
}

base::Result<std::shared_ptr<Sprite>> LoadSprite(const std::string& file) {
  return SharedCache().LoadSprite(file);
}

base::Result<std::shared_ptr<Sprite>> GetSprite(const std::string& file) {
  return SharedCache().GetSprite(file);
}

// ---- Batch loading ----

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The cell size in a name of the form <no digits><width>x<height><rest>, where both sizes are
// runs of decimal digits. With folder set the name must end after the height; otherwise a "."
// must follow it, and the rest after that dot must hold no line break. A size too large to
// hold gives (0, 0), which MakeSheet refuses.
bool ParseCellName(std::string_view name, bool folder, intgeom::Point2& out) {
  size_t i = 0;
  while (i < name.size() && !IsDigit(name[i])) ++i;
  const size_t wBegin = i;
  while (i < name.size() && IsDigit(name[i])) ++i;
  const size_t wEnd = i;
  // Only the first run of digits is tried. "tiles32x16.png" gives 32 by 16, but "tile2_32x16.png"
  // fails here because "_" follows the 2.
  if (wEnd == wBegin || i == name.size() || name[i] != 'x') return false;
  const size_t hBegin = ++i;
  while (i < name.size() && IsDigit(name[i])) ++i;
  const size_t hEnd = i;
  if (hEnd == hBegin) return false;
  if (folder) {
    if (i != name.size()) return false;
  } else {
    if (i == name.size() || name[i] != '.') return false;
    if (name.find_first_of("\n\r", i) != std::string_view::npos) return false;
  }
  int64_t w = 0, h = 0;
  auto rw = std::from_chars(name.data() + wBegin, name.data() + wEnd, w);
  auto rh = std::from_chars(name.data() + hBegin, name.data() + hEnd, h);
  out = (rw.ec != std::errc() || rh.ec != std::errc()) ? intgeom::Point2(0, 0) : intgeom::Point2(w, h);
  return true;
}

// The extension the batch loader goes by: from the last "." of the final element, as written.
std::string RawExtension(const std::string& path) {
  // Unlike Extension this keeps the case, so "A.PNG" is looked up as ".PNG".
  std::string name = BaseName(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

}  // namespace

bool SheetCellSize(const std::string& path, intgeom::Point2& cellSize) {
  // The whole path is parsed, so digits in folder names count: "level2/tiles32x16.png" stops at
  // the 2 and names no size. For "img/64x64/a.png" this call fails at the slash, and the folder
  // part "img/64x64" then gives 64 by 64.
  if (ParseCellName(path, false, cellSize)) return true;
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return false;
  return ParseCellName(std::string_view(path).substr(0, cut), true, cellSize);
}

namespace {

void LoadOne(const std::string& path, int64_t maxFileSize) {
  // Files that are not pictures are passed over without a log entry.
  if (!DecoderFor(RawExtension(path))) return;
  auto img = SharedCache().LoadImage(path, maxFileSize);
  if (!img.ok()) {
    dlog::Error("image load failed:", path, img.error());
    return;
  }
  intgeom::Point2 cell;
  if (SheetCellSize(path, cell)) {
    // LoadSheet reads the file again without a size limit, so a blank picture stored above is
    // replaced by the decoded one.
    auto sheet = SharedCache().LoadSheet(path, cell);
    if (!sheet.ok()) dlog::Error("sprite sheet load failed:", path, sheet.error());
  }
}

// Depth first, entries of a folder in name order; a folder that cannot be read is skipped.
void Walk(const std::string& folder, int64_t maxFileSize, task::Group& group) {
  auto entries = fileutil::ReadDir(folder);
  if (!entries.ok()) return;
  for (const fileutil::DirEntry& e : *entries) {
    // Leaving out an empty or "." folder keeps the stored names free of a leading "/" or "./".
    const std::string path = folder.empty() || folder == "." ? e.Name : folder + "/" + e.Name;
    if (e.IsDir) {
      // Folders are walked in the calling task; only files become tasks of the group.
      Walk(path, maxFileSize, group);
    } else {
      // The path is captured by value because the task may run after this loop step has ended. It
      // returns Ok even when the load failed, which keeps one bad file from failing the group.
      group.Go([path, maxFileSize]() -> base::Result<void> {
        LoadOne(path, maxFileSize);
        return base::Ok();
      });
    }
  }
}

}  // namespace

base::Result<void> BlankBatchLoad(const std::string& baseFolder, int64_t maxFileSize) {
  task::Group group;
  base::Result<void> result = base::Ok();
  // The base folder is checked here because Walk returns silently when it cannot read a folder.
  if (!fileutil::ReadDir(baseFolder).ok()) {
    result = InvalidInputError("baseFolder");
  } else {
    Walk(baseFolder, maxFileSize, group);
  }
  (void)group.Wait();
  // Wait's own result can be dropped since each task returns Ok; what remains to report is the
  // base folder check.
  return result;
}

}  // namespace grevel::render
