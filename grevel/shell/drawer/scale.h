// Stretching a texture onto a drawer.
#pragma once

#include "grevel/shell/screen/screen.h"

namespace grevel::shell::drawer {

// The matrix that maps the source rectangle sr onto the destination rectangle dr. Callers
// never pass an sr of zero width or height (the engine always passes a whole buffer).
screen::Affine ScaleMatrix(screen::Rect2 dr, screen::Rect2 sr);

// Draws sr of src stretched onto dr of dst through ScaleMatrix.
void Scale(screen::SimpleDrawer& dst, screen::Rect2 dr, screen::Texture& src, screen::Rect2 sr, screen::Op op,
           const screen::DrawOptions& opts);

}  // namespace grevel::shell::drawer
