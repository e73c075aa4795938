// Building and resource-node art: a short animation (one or more frames) with a shadow mask and
// an optional glow stamp per frame, the ground point that places it and the opaque body.
//
// A building type's record is built once, from its strip ("assets/sprites/buildings/<stem>.png",
// frames side by side, with its ".json" description and an optional "_glow.png"), or when no strip
// loads from its single picture ("assets/images/buildings/<stem>.png") made 26% larger than the
// footprint; it is kept for the life of the process and never changed. Resource nodes use the
// same strip format (nodeart.h).
//
// Two picture transforms live here too: the view of a building still being raised, and the
// luminance band that tones node art down to a landmark.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/engine/renderer/unitart.h"

namespace corv::renderer {

struct buildingArt {
  std::vector<ImagePtr> frames;   // one per animation frame, all of one size, at (0, 0)
  std::vector<ImagePtr> glow;     // one per frame, each possibly none
  std::vector<AlphaPtr> shadows;  // one per frame
  double gx = 0, gy = 0;          // the ground point, picture pixels: the building's centre
  Box body;                       // opaque bounds of frame 0 at alpha 64
};
using BuildingArtPtr = std::shared_ptr<const buildingArt>;

// The type's art, built on the first call; none when the type has no art at all.
BuildingArtPtr buildingArtFor(building::BuildingType t);

// The art of the strip whose files start with base (base + ".json", ".png", "_glow.png"); none
// when the description or the strip picture is missing or unusable.
BuildingArtPtr loadBuildingSheet(const std::string& base);

// The picture of a building raised to fraction p of its height: the bottom rows as they are, a
// three-row edge in the colour (r, g, b), the rest a faint grey ghost. Same bounds as pic.
Image constructionFrame(const Image& pic, double p, uint8_t r, uint8_t g, uint8_t b);

// A copy of pic whose lumas above 80 are pressed into the band 80..110 (the brightest landing on
// 110); unchanged when no pixel is brighter than 110.
Image toneToLandmarkBand(const Image& pic);

// ---- the loading steps, open for tests and benchmarks -------------------------------------------

// What a strip's ".json" says; nothing when it does not parse or a key has the wrong type.
struct buildingMeta {
  int frames = 0;
  int frameW = 0;
  int frameH = 0;
  double scale = 0;
  double groundX = 0;
  double groundY = 0;
};
std::optional<buildingMeta> parseBuildingMeta(std::string_view json);

std::string buildingSpriteName(building::BuildingType t);
BuildingArtPtr loadBuildingArt(building::BuildingType t);
// The single-picture art of a footprint width × height.
BuildingArtPtr footprintArt(const Image& pic, double width, double height);
// The glow stamp of a strip frame made ow × oh: a light map at a quarter of each side.
ImagePtr glowStampRect(const Image& pic, int ow, int oh);
// Fills in body and shadows from the frames and ground point.
void finish(buildingArt& art);

// Forgets every cached record (tests and benchmarks only).
void resetBuildingArtCache();
// Makes the cache behind buildingArtFor, empty (the program's start-up calls it).
void prepareBuildingArtCache();

}  // namespace corv::renderer
