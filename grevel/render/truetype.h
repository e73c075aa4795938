// Parsed TrueType fonts: what font faces are made from.
#pragma once

#include <cstdint>
#include <memory>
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
  // The FreeType library and look-up face behind the font (freetype_face.h); the faces of every
  // size made from this font are made in the same library.
  struct Lib;
  Lib& FreeType() const { return *lib_; }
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
  friend base::Result<std::shared_ptr<const TrueTypeFont>> ParseTrueTypeOwned(
      std::shared_ptr<const void> owner, std::string_view data);
  TrueTypeFont() = default;

  std::shared_ptr<const void> owner_;  // keeps the bytes alive; null when they are the program's own
  std::string_view data_;
  std::unique_ptr<Lib> lib_;  // the library and the face used for look-ups, behind a lock
  int unitsPerEm_ = 0;
  int32_t bboxXMin_ = 0, bboxYMin_ = 0, bboxXMax_ = 0, bboxYMax_ = 0;
  std::string family_, style_;
  bool hasKerning_ = false;
};

// Parses TrueType bytes, keeping a copy of them.
base::Result<std::shared_ptr<const TrueTypeFont>> ParseTrueType(std::string data);
// Parses bytes that live for the whole run (data built into the program) without copying them.
base::Result<std::shared_ptr<const TrueTypeFont>> ParseTrueTypeView(std::string_view data);
// Parses bytes that owner keeps alive; the font holds on to owner.
base::Result<std::shared_ptr<const TrueTypeFont>> ParseTrueTypeOwned(std::shared_ptr<const void> owner,
                                                                     std::string_view data);

}  // namespace grevel::render
