// Parsed TrueType fonts and the cache that keeps them by file name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "grevel/alg/intgeom/intgeom.h"

namespace grevel::render {

// A TrueType (sfnt) font parsed from its bytes: the outlines, metrics and character map that
// faces are made from. Immutable and safe to share between threads; it keeps its bytes alive.
class TrueTypeFont {
 public:
  ~TrueTypeFont();
  TrueTypeFont(const TrueTypeFont&) = delete;
  TrueTypeFont& operator=(const TrueTypeFont&) = delete;

  // The font's bytes (faces are made from them).
  std::string_view Data() const { return data_; }
  // The glyph index of a character; 0 when the font has none for it.
  uint32_t Index(char32_t r) const;
  int UnitsPerEm() const { return unitsPerEm_; }
  // The box that holds every glyph, at a scale of `scale` 26.6 units per em, rounded to whole
  // pixels, y growing downwards.
  intgeom::Rect2 Bounds(int32_t scale) const;
  std::string FamilyName() const { return family_; }
  std::string StyleName() const { return style_; }
  bool HasKerning() const { return hasKerning_; }

 private:
  friend base::Result<std::shared_ptr<const TrueTypeFont>> ParseTrueTypeView(std::string_view data);
  friend base::Result<std::shared_ptr<const TrueTypeFont>> ParseTrueType(std::string data);
  TrueTypeFont() = default;
  static base::Result<std::shared_ptr<const TrueTypeFont>> Make(std::shared_ptr<const std::string> owned,
                                                                std::string_view data);

  std::shared_ptr<const std::string> owned_;  // null when the bytes are the program's own
  std::string_view data_;

 public:
  struct Lib;

 private:
  std::unique_ptr<Lib> lib_;  // the face used for look-ups, behind a lock
  int unitsPerEm_ = 0;
  int32_t bboxXMin_ = 0, bboxYMin_ = 0, bboxXMax_ = 0, bboxYMax_ = 0;
  std::string family_, style_;
  bool hasKerning_ = false;
};

// Parses TrueType bytes, keeping a copy of them.
base::Result<std::shared_ptr<const TrueTypeFont>> ParseTrueType(std::string data);
// Parses bytes that live for the whole run (data built into the program) without copying them.
base::Result<std::shared_ptr<const TrueTypeFont>> ParseTrueTypeView(std::string_view data);

// Parsed fonts by name: every load is kept under the name it was asked for and under its base
// name (after the last '/' or '\'), a later load of either name replacing the entry.
class FontCache {
 public:
  // Reads the whole file through the engine's file access and parses it. Always reads the
  // file, even when the name is cached; errors are returned unchanged.
  base::Result<std::shared_ptr<const TrueTypeFont>> LoadFont(const std::string& file);
  // The font kept under name, or null.
  std::shared_ptr<const TrueTypeFont> GetFont(const std::string& name) const;

 private:
  mutable std::mutex fontLock_;
  std::map<std::string, std::shared_ptr<const TrueTypeFont>> loadedFonts_;
};

// The cache used by font generators that name none.
FontCache& SharedFontCache();

}  // namespace grevel::render
