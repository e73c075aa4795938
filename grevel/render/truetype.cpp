/*
 * Opens a font from bytes in memory, copies its metrics into plain fields and answers look-ups
 * through FreeType. All three parse functions end in ParseTrueTypeOwned and differ in who keeps
 * the bytes alive. Bounds works from the copied fields without a lock, while Index uses the shared
 * face and must take one.
 */
#include "grevel/render/truetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <fmt/format.h>
#include <algorithm>
#include <mutex>

#include "grevel/render/freetype_face.h"

namespace grevel::render {

// Defined here because the header only declares Lib, and unique_ptr needs the complete type to
// destroy it.
TrueTypeFont::~TrueTypeFont() = default;

uint32_t TrueTypeFont::Index(char32_t r) const {
  std::scoped_lock lock(lib_->mu);
  return FT_Get_Char_Index(lib_->face, static_cast<FT_ULong>(r));
}

namespace {

// Font units at a scale of `scale` 26.6 units per em, rounded half away from zero.
int64_t ScaleUnits(int64_t units, int64_t scale, int64_t upem) {
  // Half the divisor is added away from zero before the truncating division: 3 units at scale 1
  // and 2 per em give 4 / 2 = 2, and -3 gives -2.
  int64_t x = units * scale;
  x += x >= 0 ? upem / 2 : -(upem / 2);
  return x / upem;
}

// There are 64 steps to a pixel. Adding 32 rounds to the nearest, with ties going up: 96 gives 2
// and -96 gives -1.
int64_t ToPixels(int64_t v26) { return (v26 + 32) >> 6; }

}  // namespace

intgeom::Rect2 TrueTypeFont::Bounds(int32_t scale) const {
  int64_t x0 = ToPixels(ScaleUnits(bboxXMin_, scale, unitsPerEm_));
  int64_t x1 = ToPixels(ScaleUnits(bboxXMax_, scale, unitsPerEm_));
  // Font units grow upwards; the engine's y grows downwards.
  int64_t y0 = ToPixels(ScaleUnits(-bboxYMax_, scale, unitsPerEm_));
  int64_t y1 = ToPixels(ScaleUnits(-bboxYMin_, scale, unitsPerEm_));
  return intgeom::Rect2{intgeom::Point2(std::min(x0, x1), std::min(y0, y1)),
                        intgeom::Point2(std::max(x0, x1), std::max(y0, y1))};
}

base::Result<std::shared_ptr<const TrueTypeFont>> ParseTrueTypeOwned(std::shared_ptr<const void> owner,
                                                                     std::string_view data) {
  // The constructor is private, so make_shared cannot reach it; this function is a friend.
  std::shared_ptr<TrueTypeFont> f(new TrueTypeFont());
  f->owner_ = std::move(owner);
  f->data_ = data;
  f->lib_ = std::make_unique<TrueTypeFont::Lib>();
  if (auto opened = OpenFace(data, f->lib_->lib, f->lib_->face); !opened.ok()) return opened.error();
  FT_Face face = f->lib_->face;
  f->unitsPerEm_ = face->units_per_EM;
  f->bboxXMin_ = static_cast<int32_t>(face->bbox.xMin);
  f->bboxYMin_ = static_cast<int32_t>(face->bbox.yMin);
  f->bboxXMax_ = static_cast<int32_t>(face->bbox.xMax);
  f->bboxYMax_ = static_cast<int32_t>(face->bbox.yMax);
  f->family_ = face->family_name != nullptr ? face->family_name : "";
  f->style_ = face->style_name != nullptr ? face->style_name : "";
  f->hasKerning_ = FT_HAS_KERNING(face);
  return std::shared_ptr<const TrueTypeFont>(std::move(f));
}

base::Result<std::shared_ptr<const TrueTypeFont>> ParseTrueTypeView(std::string_view data) {
  return ParseTrueTypeOwned(nullptr, data);
}

base::Result<std::shared_ptr<const TrueTypeFont>> ParseTrueType(std::string data) {
  auto owned = std::make_shared<const std::string>(std::move(data));
  // Taken before owned is moved. Moving the pointer leaves the string where it is, so the view
  // stays valid.
  std::string_view view = *owned;
  return ParseTrueTypeOwned(std::move(owned), view);
}

}  // namespace grevel::render
