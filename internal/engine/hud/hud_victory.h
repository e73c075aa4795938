// The victory banner: a title and a line of detail across the middle of the screen over a dark
// veil, shown while the title is not empty.
#pragma once

#include <memory>
#include <string>

#include "grevel/render/font.h"
#include "grevel/render/renderable.h"
#include "internal/engine/hud/hud_shared.h"

namespace corv::hud {

class victoryBanner {
 public:
  explicit victoryBanner(hudShared& sh);

  void setText(const std::string& text);
  void setDetail(const std::string& text);
  // Places the banner for the current layout (new fonts when its scale changed).
  void place();

  std::string text() const { return text_->StringLiteral(); }
  std::string detail() const { return detail_->StringLiteral(); }
  const grevel::render::Text& title() const { return *text_; }
  const std::shared_ptr<grevel::render::Font>& titleFont() const { return font_; }
  const std::shared_ptr<grevel::render::Font>& detailFont() const { return detailFont_; }
  // The veil; null while no banner shows.
  const std::shared_ptr<grevel::render::Renderable>& veil() const { return veil_; }

 private:
  hudShared& sh_;
  std::shared_ptr<grevel::render::Font> font_;
  std::shared_ptr<grevel::render::Font> detailFont_;
  std::shared_ptr<grevel::render::Text> text_;
  std::shared_ptr<grevel::render::Text> detail_;
  std::shared_ptr<grevel::render::Renderable> veil_;  // none while no banner shows
  double scale_ = 0;
};

}  // namespace corv::hud
