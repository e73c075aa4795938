// The mist computed pixel by pixel without the segment walk or packed arithmetic: the oracle the
// fast pass (drawMistFog) is tested against. Test binaries only.
#pragma once

#include "internal/engine/renderer/fog.h"

namespace corv::renderer {

void drawMistFogReference(Image& dst, const fogField& field, int xOff, int yOff, double t);

}  // namespace corv::renderer
