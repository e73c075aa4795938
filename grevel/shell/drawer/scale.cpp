/*
 * Expresses a stretch between two rectangles as an affine matrix and draws through it.
 */
#include "grevel/shell/drawer/scale.h"

namespace grevel::shell::drawer {

screen::Affine ScaleMatrix(screen::Rect2 dr, screen::Rect2 sr) {
  double sx = static_cast<double>(dr.Max.X() - dr.Min.X()) / static_cast<double>(sr.Max.X() - sr.Min.X());
  double sy = static_cast<double>(dr.Max.Y() - dr.Min.Y()) / static_cast<double>(sr.Max.Y() - sr.Min.Y());
  // The offset cancels the scaled source corner: scale 2 with sr starting at 50 and dr at 0 gives
  // -100, so 50 lands on 0.
  return {sx, 0,  static_cast<double>(dr.Min.X()) - static_cast<double>(sr.Min.X()) * sx,
          0,  sy, static_cast<double>(dr.Min.Y()) - static_cast<double>(sr.Min.Y()) * sy};
}

void Scale(screen::SimpleDrawer& dst, screen::Rect2 dr, screen::Texture& src, screen::Rect2 sr, screen::Op op,
           const screen::DrawOptions& opts) {
  dst.Draw(ScaleMatrix(dr, sr), src, sr, op, opts);
}

}  // namespace grevel::shell::drawer
