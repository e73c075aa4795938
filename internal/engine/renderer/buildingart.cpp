/*
 * Turns picture files into the art records of buildings and holds them in one cache shared by all
 * callers. A request by type tries the animated strip first and then the single picture; both
 * routes fill in frames, glow and ground point and end in finish, which derives the body box and
 * shadows from them. The two transforms at the end return altered copies and leave their input
 * alone. They rely on colours being premultiplied by alpha.
 */
#include "internal/engine/renderer/buildingart.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "base/lasting.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/draw/built.h"
#include "internal/engine/draw/resample.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/renderer/describe.h"
#include "internal/engine/renderer/unitart_internal.h"
#include "internal/engine/ui/icons.h"

namespace corv::renderer {

namespace {

std::mutex& buildingCacheMutex() {
  static auto& mu = base::Lasting<std::mutex>();
  return mu;
}
std::map<building::BuildingType, BuildingArtPtr>& buildingCache() {
  static auto& cache = draw::built<std::map<building::BuildingType, BuildingArtPtr>>("building-art cache");
  return cache;
}

}  // namespace

void prepareBuildingArtCache() { (void)buildingCache(); }

// The lock is held through the load, so threads asking for the same type at once build it once and
// get the same record. A null result is cached too: a type whose files were missing is not tried
// again until the cache is reset.
BuildingArtPtr buildingArtFor(building::BuildingType t) {
  std::scoped_lock lock(buildingCacheMutex());
  auto& cache = buildingCache();
  if (auto it = cache.find(t); it != cache.end()) return it->second;
  BuildingArtPtr art = loadBuildingArt(t);
  cache.emplace(t, art);
  return art;
}

void resetBuildingArtCache() {
  std::scoped_lock lock(buildingCacheMutex());
  buildingCache().clear();
}

std::string buildingSpriteName(building::BuildingType t) { return iconStem(ui::BuildingIcon(t)); }

BuildingArtPtr loadBuildingArt(building::BuildingType t) {
  const std::string name = buildingSpriteName(t);
  if (name.empty() || name == ".") return nullptr;
  if (BuildingArtPtr strip = loadBuildingSheet("assets/sprites/buildings/" + name)) return strip;
  ImagePtr pic = loadFallbackPicture("assets/images/buildings/" + name + ".png");
  if (!pic) return nullptr;
  const building::BuildingStats s = building::StatsFor(t);
  return footprintArt(*pic, s.Width, s.Height);
}

// The ground point is taken from the unrounded size. A 100 × 60 footprint gives a picture of 126 ×
// 76 (75.6 rounded), but gy is 37.8, not 38.
BuildingArtPtr footprintArt(const Image& pic, double width, double height) {
  int w = 0, h = 0;
  if (!draw::nearestPos(1.26 * width, w) || !draw::nearestPos(1.26 * height, h)) return nullptr;
  auto art = std::make_shared<buildingArt>();
  art->frames.push_back(std::make_shared<const Image>(draw::resample(pic, w, h)));
  art->glow.push_back(nullptr);
  art->gx = 0.5 * 1.26 * width;
  art->gy = 0.5 * 1.26 * height;
  finish(*art);
  return art;
}

// A missing key is no error: its field stays 0 and loadBuildingSheet puts a default in its place.
// A key of the wrong type rejects the whole description.
std::optional<buildingMeta> parseBuildingMeta(std::string_view json) {
  const nlohmann::json j = describe::parse(json);
  if (j.is_discarded()) return std::nullopt;
  buildingMeta m;
  if (!describe::readInt(j, "frames", m.frames) || !describe::readInt(j, "frameW", m.frameW) ||
      !describe::readInt(j, "frameH", m.frameH) || !describe::readNumber(j, "scale", m.scale) ||
      !describe::readNumber(j, "groundX", m.groundX) || !describe::readNumber(j, "groundY", m.groundY))
    return std::nullopt;
  return m;
}

BuildingArtPtr loadBuildingSheet(const std::string& base) {
  auto text = grevel::fileutil::ReadFile(base + ".json");
  if (!text.ok()) return nullptr;
  std::optional<buildingMeta> m = parseBuildingMeta(*text);
  if (!m) return nullptr;
  auto strip = draw::readPNG(base + ".png");
  if (!strip.ok()) return nullptr;

  // The frame count is settled first because the default width divides by it. With frames 0, a
  // 120-pixel strip becomes one frame 120 wide.
  if (m->frames <= 0) m->frames = 1;
  if (m->frames > describe::kMaxStripFrames) return nullptr;
  if (m->frameW <= 0) m->frameW = strip->width / m->frames;
  if (m->frameH <= 0) m->frameH = strip->height;
  if (m->scale <= 0) m->scale = 0.5;
  int ow = 0, oh = 0;
  // The output size is checked before any picture is resampled, so a description with huge numbers
  // costs no large allocation.
  if (!draw::nearestPos(m->frameW * m->scale, ow) || !draw::nearestPos(m->frameH * m->scale, oh) ||
      ow > describe::kMaxArtSide || oh > describe::kMaxArtSide)
    return nullptr;

  auto glow = draw::readPNG(base + "_glow.png");
  // Whole pixels per frame: a glow strip 3 pixels wide for 4 frames gives 0, and then no frame
  // gets a glow.
  const int gw = glow.ok() ? glow->width / m->frames : 0;

  auto art = std::make_shared<buildingArt>();
  art->gx = m->scale * m->groundX;
  art->gy = m->scale * m->groundY;
  // The frame edges are multiplied in 64 bits and held at 2^30, because frameW comes from the
  // description and times the frame index could overflow an int.
  auto pos = [](int64_t v) { return static_cast<int>(std::min<int64_t>(v, int64_t{1} << 30)); };
  for (int i = 0; i < m->frames; ++i) {
    const Box frame{pos(int64_t{m->frameW} * i), 0, pos(int64_t{m->frameW} * (i + 1)), m->frameH};
    art->frames.push_back(std::make_shared<const Image>(draw::resample(draw::crop(*strip, frame), ow, oh)));
    if (gw > 0) {
      const Box g{gw * i, 0, gw * (i + 1), glow->height};
      art->glow.push_back(glowStampRect(draw::crop(*glow, g), ow, oh));
    } else {
      art->glow.push_back(nullptr);
    }
  }
  // Must come after gx and gy are set, since the shadows are cast from the ground point.
  finish(*art);
  return art;
}

ImagePtr glowStampRect(const Image& pic, int ow, int oh) {
  return lightMap(pic, std::max(1, ow / 4), std::max(1, oh / 4));
}

// The body comes from frame 0 alone, so it does not shift as the animation runs. Old shadows are
// cleared first, which lets the function run twice on one record.
void finish(buildingArt& art) {
  art.body = art.frames.empty() ? Box{} : opaqueBounds(*art.frames[0], 64);
  art.shadows.clear();
  for (const ImagePtr& f : art.frames)
    art.shadows.push_back(std::make_shared<const Alpha>(castShadow(*f, art.gx, art.gy, 0)));
}

Image constructionFrame(const Image& pic, double p, uint8_t r, uint8_t g, uint8_t b) {
  Image out = pic;
  const int H = pic.height;
  // Beyond these bounds every row is already raised (or every row a ghost), so the fraction is
  // held inside them before it becomes a row count; a fraction that is not a number builds nothing.
  double rows = p * H;
  if (std::isnan(rows)) rows = 0;
  rows = std::clamp(rows, -(H + 3.0), 2.0 * H + 3.0);
  int built = 0;
  if (!draw::nearestPos(rows, built)) built = 0;
  // Rows from raised down stay as they are, the three rows from edge to raised - 1 take the
  // colour, and those above are ghosts. With H = 100 and p = 0.5, built is 50: ghosts 0 to 48,
  // edge 49 to 51, picture from 52.
  const int raised = H - built + 2, edge = H - built - 1;
  for (int y = 0; y < H; ++y) {
    if (y >= raised) continue;
    uint8_t* px = out.Row(y);
    for (int x = 0; x < pic.width; ++x, px += 4) {
      const unsigned a = px[3];
      if (a == 0) continue;
      if (y >= edge) {
        px[0] = static_cast<uint8_t>(r * a / 255u);
        px[1] = static_cast<uint8_t>(g * a / 255u);
        px[2] = static_cast<uint8_t>(b * a / 255u);
        continue;
      }
      const unsigned m = a * 70u / 255u;
      const unsigned grey = (3u * px[0] + 6u * px[1] + px[2]) / 10u;
      // Half the pixel's own colour and half its grey, both at the ghost's alpha m. The cap at m
      // keeps the colour valid as premultiplied, where no channel may exceed alpha.
      for (int c = 0; c < 3; ++c)
        px[c] = static_cast<uint8_t>(std::min((px[c] * m / 255u + grey * m / 255u) / 2u, m));
      px[3] = static_cast<uint8_t>(m);
    }
  }
  return out;
}

Image toneToLandmarkBand(const Image& pic) {
  Image out = pic;
  auto luma = [](const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
  double top = 0;
  for (int y = 0; y < out.height; ++y) {
    const uint8_t* p = out.Row(y);
    for (int x = 0; x < out.width; ++x, p += 4) top = std::max(top, luma(p));
  }
  // Past this point top is above 110, so the division by top - 80 below cannot be by zero.
  if (top <= 110) return out;
  for (int y = 0; y < out.height; ++y) {
    uint8_t* p = out.Row(y);
    for (int x = 0; x < out.width; ++x, p += 4) {
      const double Y = luma(p);
      if (Y <= 80) continue;
      // One factor for all three channels keeps the hue. With top 255, a luma of 160 becomes 80 +
      // 80 · 30 / 175, about 93.7, so f is about 0.59. Alpha is left as it is.
      const double f = (80 + (Y - 80) * 30 / (top - 80)) / Y;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(static_cast<int>(p[c] * f));
    }
  }
  return out;
}

}  // namespace corv::renderer
