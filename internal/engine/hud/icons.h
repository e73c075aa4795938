// The HUD's icon cache: unit and building art fitted into squares of any size and memoised per
// (kind, type, size). A missing art is cached as none, so it is looked up once.
//
// Each owner has a cache of its own (the HUD, each help overlay) and uses it from one thread at a
// time, so a cache takes no lock; the art look-ups behind it guard their own caches.
#pragma once

#include <compare>
#include <map>
#include <memory>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/engine/draw/kernels.h"

namespace corv::hud {

using IconPtr = std::shared_ptr<const grevel::render::Image>;

enum iconKind : int {
  iconUnit = 0,
  iconBuilding = 1,
};

// A cache key.
struct iconReq {
  iconKind kind = iconUnit;
  int typ = 0;
  int size = 0;
  friend auto operator<=>(const iconReq&, const iconReq&) = default;
};

class icons {
 public:
  // The building's icon, size pixels square: its art's first frame fitted; none without art, a
  // frame or any pixel of alpha 24 or more.
  IconPtr building(building::BuildingType b, int size);

 private:
  std::map<iconReq, IconPtr> cache_;
};

inline icons newIcons() { return icons{}; }

// img fitted into a size × size square (see fitTogether); none for no image.
IconPtr fitIcon(const IconPtr& img, int size);

// Fits the pictures present in imgs into size × size squares with one common crop: the square
// around the union of their opaque bounds (alpha 24 and up), centred unscaled when it fits and
// resampled down otherwise, so the frames of one animation stay aligned. Absent pictures are
// skipped; the list is empty when nothing is opaque or size < 2.
std::vector<IconPtr> fitTogether(const std::vector<IconPtr>& imgs, int size);

}  // namespace corv::hud
