#include "internal/engine/renderer/unitart.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <unordered_map>

#include "base/lasting.h"
#include "grevel/fileutil/open.h"
#include "grevel/render/cache.h"
#include "internal/engine/draw/built.h"
#include "internal/engine/draw/resample.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/renderer/describe.h"
#include "internal/engine/renderer/unitart_internal.h"
#include "internal/engine/ui/icons.h"

namespace corv::renderer {

namespace {

// One type's place in the cache: its art is built once, by whichever caller comes first, while later
// callers for the same type wait for it. The cache's lock is held only to find the place, so the sheets
// decoded ahead on a pool task never hold up a frame that wants a type already built or another type.
struct artSlot {
  std::once_flag once;
  UnitArtPtr art;
};

// The cache and its lock are never destroyed (base/lasting.h): the sheets are decoded ahead on a
// pool task, which may still be filling the cache while the program exits.
std::mutex& unitCacheMutex() {
  static auto& mu = base::Lasting<std::mutex>();
  return mu;
}
std::map<unit::UnitType, std::shared_ptr<artSlot>>& unitCache() {
  static auto& cache = draw::built<std::map<unit::UnitType, std::shared_ptr<artSlot>>>("unit-art cache");
  return cache;
}

// The cell rectangle (col, row) of a grid of side × side cells, kept inside the int range (crop
// clips it to the sheet anyway).
Box gridCell(int64_t side, int col, int row) {
  auto clampPos = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30));
  };
  return {clampPos(side * col), clampPos(side * row), clampPos(side * (col + 1)), clampPos(side * (row + 1))};
}

// resample(crop(sheet, cell), size, size); a cut already of that size is what resample would copy.
Image cutCell(const Image& sheet, const Box& cell, int size) {
  Image cut = draw::crop(sheet, cell);
  if (cut.width == size && cut.height == size) return cut;
  return draw::resample(cut, size, size);
}

// maskOf(resample(crop(team sheet, cell), size, size)); read straight from the sheet when the
// cut needs no resizing.
Alpha teamMask(const Image& sheet, const Box& cell, int size) {
  const Box in = draw::Intersect(cell, draw::BoundsOf(sheet));
  if (in.x1 - in.x0 != size || in.y1 - in.y0 != size) return maskOf(cutCell(sheet, cell, size));
  Alpha m(size, size);
  for (int y = 0; y < size; ++y) {
    const uint8_t* s = sheet.pix.data() + sheet.PixOffset(in.x0, in.y0 + y);
    uint8_t* d = m.Row(y);
    for (int x = 0; x < size; ++x) d[x] = s[static_cast<size_t>(x) * 4u];
  }
  return m;
}

}  // namespace

void prepareUnitArtCache() { (void)unitCache(); }

const ImagePtr& unitArt::frame(int facing, int fr) const {
  return frames[static_cast<size_t>(std::clamp(facing, 0, Facings - 1))]
               [static_cast<size_t>(std::clamp(fr, 0, Frames - 1))];
}

UnitArtPtr unitArtFor(unit::UnitType t) {
  std::shared_ptr<artSlot> slot;
  {
    std::scoped_lock lock(unitCacheMutex());
    auto& place = unitCache()[t];
    if (!place) place = std::make_shared<artSlot>();
    slot = place;
  }
  std::call_once(slot->once, [&] { slot->art = loadUnitArt(t); });
  return slot->art;
}

void resetUnitArtCache() {
  std::scoped_lock lock(unitCacheMutex());
  unitCache().clear();
}

int facingFor(double dx, double dy) {
  const double a = std::atan2(dy, dx);
  if (!std::isfinite(a)) return 0;
  const int n = static_cast<int>(std::round(a / (std::numbers::pi / 4)));
  return ((n % 8) + 8) % 8;
}

// ---- loading --------------------------------------------------------------------------------------

std::string unitSpriteName(unit::UnitType t) { return iconStem(ui::UnitIcon(t)); }

double unitDrawn(unit::UnitType t) { return unit::DrawnWidth(unit::StatsFor(t).Width); }

UnitArtPtr loadUnitArt(unit::UnitType t) {
  const std::string name = unitSpriteName(t);
  if (name.empty() || name == ".") return nullptr;
  const bool flying = unit::StatsFor(t).Flying;
  if (UnitArtPtr sheet = loadSheetArt("assets/sprites/units/" + name, flying)) return sheet;
  ImagePtr pic = loadFallbackPicture("assets/images/units/" + name + ".png");
  if (!pic) return nullptr;
  int size = 0;
  if (!draw::nearestPos(unitDrawn(t), size)) return nullptr;
  return portraitArt(*pic, size, flying);
}

std::string iconStem(std::optional<std::string_view> iconPath) {
  if (!iconPath) return ".";
  std::string_view p = *iconPath;
  if (auto slash = p.find_last_of('/'); slash != std::string_view::npos) p.remove_prefix(slash + 1);
  if (p.size() >= 4 && p.substr(p.size() - 4) == ".png") p.remove_suffix(4);
  return p.empty() ? "." : std::string(p);
}

ImagePtr loadFallbackPicture(const std::string& path) {
  auto sprite = grevel::render::LoadSprite(path);
  if (!sprite.ok() || !*sprite) return nullptr;
  return (*sprite)->GetRGBA();
}

std::optional<sheetMeta> parseSheetMeta(std::string_view json) {
  const nlohmann::json j = describe::parse(json);
  if (j.is_discarded()) return std::nullopt;
  sheetMeta m;
  if (!describe::readInt(j, "cell", m.cell) || !describe::readInt(j, "cols", m.cols) ||
      !describe::readInt(j, "rows", m.rows) || !describe::readNumber(j, "scale", m.scale) ||
      !describe::readNumber(j, "groundX", m.groundX) || !describe::readNumber(j, "groundY", m.groundY) ||
      !describe::readNumber(j, "lift", m.lift) || !describe::readBool(j, "flying", m.flying))
    return std::nullopt;
  return m;
}

UnitArtPtr loadSheetArt(const std::string& base, bool flying) {
  auto text = grevel::fileutil::ReadFile(base + ".json");
  if (!text.ok()) return nullptr;
  std::optional<sheetMeta> m = parseSheetMeta(*text);
  if (!m || m->cell <= 0) return nullptr;
  if (m->scale <= 0) m->scale = 0.5;
  int size = 0;
  if (!draw::nearestPos(m->cell * m->scale, size) || size > describe::kMaxArtSide) return nullptr;
  auto sheet = draw::readPNG(base + ".png");
  if (!sheet.ok()) return nullptr;
  auto glow = draw::readPNG(base + "_glow.png");
  auto team = draw::readPNG(base + "_team.png");
  return sheetArt(*m, *sheet, glow.ok() ? &*glow : nullptr, team.ok() ? &*team : nullptr,
                  flying || m->flying);
}

UnitArtPtr sheetArt(const sheetMeta& m, const Image& sheet, const Image* glowSheet, const Image* teamSheet,
                    bool flying) {
  const double scale = m.scale > 0 ? m.scale : 0.5;
  int size = 0;
  if (!draw::nearestPos(m.cell * scale, size) || size > describe::kMaxArtSide) return nullptr;
  auto art = std::make_shared<unitArt>();
  art->gx = scale * m.groundX;
  art->gy = scale * m.groundY;
  art->lift = m.lift;
  art->flying = flying;
  art->stride = 0.42 * size;
  const int cols = std::max(m.cols, 1), rows = std::max(m.rows, 1);
  const int gw = glowSheet != nullptr ? glowSheet->width / cols : 0;

  // Cells that cut the same sheet cell get copies of the first cut: every cell its own objects.
  std::map<std::pair<int, int>, int> firstCut;
  for (int f = 0; f < Facings; ++f) {
    for (int j = 0; j < Frames; ++j) {
      const int c = std::min(j, cols - 1), r = std::min(f, rows - 1);
      const auto fi = static_cast<size_t>(f), ji = static_cast<size_t>(j);
      auto [it, first] = firstCut.emplace(std::pair{r, c}, f * Frames + j);
      if (!first) {
        const auto pf = static_cast<size_t>(it->second / Frames),
                   pj = static_cast<size_t>(it->second % Frames);
        art->frames[fi][ji] = std::make_shared<const Image>(*art->frames[pf][pj]);
        if (art->team[pf][pj]) art->team[fi][ji] = std::make_shared<const Alpha>(*art->team[pf][pj]);
        if (art->glow[pf][pj]) art->glow[fi][ji] = std::make_shared<const Image>(*art->glow[pf][pj]);
        continue;
      }
      const Box cell = gridCell(m.cell, c, r);
      art->frames[fi][ji] = std::make_shared<const Image>(cutCell(sheet, cell, size));
      if (teamSheet != nullptr)
        art->team[fi][ji] = std::make_shared<const Alpha>(teamMask(*teamSheet, cell, size));
      if (gw > 0) art->glow[fi][ji] = glowStamp(draw::crop(*glowSheet, gridCell(gw, c, r)), size);
    }
  }
  castShadows(*art);
  return art;
}

UnitArtPtr portraitArt(const Image& pic, int size, bool flying) {
  auto base = std::make_shared<const Image>(draw::resample(pic, size, size));
  auto wide = std::make_shared<const Image>(squashFrame(*base, 1.06, 0.92));
  auto tall = std::make_shared<const Image>(squashFrame(*base, 0.96, 1.05));
  // The portrait faces right; facings 3 to 5 look left. Each distinct picture is one object
  // shared by every cell that shows it, which the team-colour painter relies on.
  auto mbase = std::make_shared<const Image>(mirrorFrame(*base));
  auto mwide = std::make_shared<const Image>(mirrorFrame(*wide));
  auto mtall = std::make_shared<const Image>(mirrorFrame(*tall));
  const std::array<ImagePtr, Frames> right{base, base, wide, base, tall, base, base};
  const std::array<ImagePtr, Frames> left{mbase, mbase, mwide, mbase, mtall, mbase, mbase};
  auto art = std::make_shared<unitArt>();
  for (int f = 0; f < Facings; ++f) art->frames[static_cast<size_t>(f)] = (f >= 3 && f <= 5) ? left : right;
  art->gx = art->gy = size / 2.0;
  art->stride = size / 2.0;
  art->flying = flying;
  art->lift = flying ? 18 : 0;
  castShadows(*art);
  return art;
}

void castShadows(unitArt& art) {
  art.body = opaqueBounds(*art.frames[1][0], 64);
  // One shadow per distinct picture: shared pictures cast the same mask.
  std::unordered_map<const Image*, AlphaPtr> cast;
  for (size_t f = 0; f < Facings; ++f) {
    for (size_t j = 0; j < Frames; ++j) {
      const Image* pic = art.frames[f][j].get();
      auto [it, fresh] = cast.emplace(pic, nullptr);
      if (fresh) it->second = std::make_shared<const Alpha>(castShadow(*pic, art.gx, art.gy, art.lift));
      art.shadows[f][j] = it->second;
    }
  }
}

Alpha maskOf(const Image& pic) {
  Alpha m(pic.width, pic.height);
  m.minX = pic.minX;
  m.minY = pic.minY;
  for (int y = 0; y < pic.height; ++y) {
    const uint8_t* s = pic.Row(y);
    uint8_t* d = m.Row(y);
    for (int x = 0; x < pic.width; ++x) d[x] = s[static_cast<size_t>(x) * 4u];
  }
  return m;
}

// ---- picture steps --------------------------------------------------------------------------------

Alpha castShadow(const Image& pic, double /*gx*/, double gy, double lift) {
  const int r = lift > 0 ? 3 : 1;
  const double k = lift > 0 ? 0.34 : 0.52;
  const double base = gy + lift;

  // The projection shifts a pixel by amounts that depend on its row alone: per row, whether it
  // casts onto itself, else its x shift and target row (a row that cannot be placed, from a ground
  // point far out of range, casts nothing).
  struct rowCast {
    bool ok = false;
    bool self = false;
    int dx = 0;
    int py = 0;
  };
  std::vector<rowCast> rows(static_cast<size_t>(std::max(pic.height, 0)));
  for (int j = 0; j < pic.height; ++j) {
    rowCast& rc = rows[static_cast<size_t>(j)];
    const int y = pic.minY + j;
    double h = base - y;
    if (h < 0) {
      if (!(lift > 0)) {
        rc = {true, true, 0, y};
        continue;
      }
      h = lift;
    }
    rc.ok = draw::nearestPos(0.55 * h, rc.dx) && draw::nearestPos(base + 0.32 * h, rc.py) &&
            std::abs(rc.dx) <= (1 << 29) && std::abs(pic.minX) <= (1 << 29);
  }

  int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (int j = 0; j < pic.height; ++j) {
    const rowCast& rc = rows[static_cast<size_t>(j)];
    if (!rc.ok) continue;
    const uint8_t* row = pic.Row(j);
    int first = -1, last = -1;
    for (int i = 0; i < pic.width; ++i) {
      if (row[static_cast<size_t>(i) * 4u + 3] < 24) continue;
      if (first < 0) first = i;
      last = i;
    }
    if (first < 0) continue;
    minX = std::min(minX, pic.minX + first + rc.dx);
    maxX = std::max(maxX, pic.minX + last + rc.dx);
    minY = std::min(minY, rc.py);
    maxY = std::max(maxY, rc.py);
  }
  if (minX > maxX) return Alpha();

  Alpha m(maxX - minX + 2 * r + 3, maxY - minY + 2 * r + 3);
  m.minX = minX - r - 1;
  m.minY = minY - r - 1;
  for (int j = 0; j < pic.height; ++j) {
    const rowCast& rc = rows[static_cast<size_t>(j)];
    if (!rc.ok) continue;
    const uint8_t* row = pic.Row(j);
    // Both target rows (the projected one and the one below) lie inside the mask by its size.
    uint8_t* t0 = m.Row(rc.py - m.minY) + (pic.minX + rc.dx - m.minX);
    uint8_t* t1 = m.Row(rc.py + 1 - m.minY) + (pic.minX + rc.dx - m.minX);
    for (int i = 0; i < pic.width; ++i) {
      const uint8_t a = row[static_cast<size_t>(i) * 4u + 3];
      if (a < 24) continue;
      t0[i] = std::max(t0[i], a);
      t1[i] = std::max(t1[i], a);
    }
  }
  boxBlurAlpha(m, r);
  boxBlurAlpha(m, r);
  for (uint8_t& v : m.pix) v = static_cast<uint8_t>(static_cast<int>(v * k));
  return m;
}

void boxBlurAlpha(Alpha& mask, int r) {
  if (r < 1 || mask.Empty()) return;
  const int w = mask.width, h = mask.height, n = 2 * r + 1;
  // The scratch rows stay with the thread: art loads blur thousands of masks in a row.
  thread_local std::vector<uint8_t> tmp;
  if (tmp.size() < static_cast<size_t>(w) * static_cast<size_t>(h))
    tmp.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = mask.Row(y);
    uint8_t* d = tmp.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    int sum = 0;
    for (int x = 0; x < std::min(r, w); ++x) sum += s[x];
    for (int x = 0; x < w; ++x) {
      if (x + r < w) sum += s[x + r];
      if (x - r - 1 >= 0) sum -= s[x - r - 1];
      d[x] = static_cast<uint8_t>(sum / n);
    }
  }
  for (int x = 0; x < w; ++x) {
    auto at = [&](int y) {
      return tmp[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    };
    int sum = 0;
    for (int y = 0; y < std::min(r, h); ++y) sum += at(y);
    for (int y = 0; y < h; ++y) {
      if (y + r < h) sum += at(y + r);
      if (y - r - 1 >= 0) sum -= at(y - r - 1);
      mask.Row(y)[x] = static_cast<uint8_t>(sum / n);
    }
  }
}

Box opaqueBounds(const Image& pic, int threshold) {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (int j = 0; j < pic.height; ++j) {
    const uint8_t* row = pic.Row(j);
    for (int i = 0; i < pic.width; ++i) {
      if (row[static_cast<size_t>(i) * 4u + 3] < threshold) continue;
      x0 = std::min(x0, i);
      x1 = std::max(x1, i);
      y0 = std::min(y0, j);
      y1 = std::max(y1, j);
    }
  }
  if (x0 > x1) return draw::BoundsOf(pic);
  return {pic.minX + x0, pic.minY + y0, pic.minX + x1 + 1, pic.minY + y1 + 1};
}

ImagePtr lightMap(const Image& pic, int w, int h) {
  Image g = draw::resample(pic, w, h);
  bool lit = false;
  for (int y = 0; y < g.height; ++y) {
    uint8_t* p = g.Row(y);
    for (int x = 0; x < g.width; ++x, p += 4) {
      const uint8_t m = std::max({p[0], p[1], p[2]});
      if (m < 10) {
        p[0] = p[1] = p[2] = 0;
      } else {
        lit = true;
      }
      p[3] = m;
    }
  }
  if (!lit) return nullptr;
  return std::make_shared<const Image>(std::move(g));
}

ImagePtr glowStamp(const Image& cell, int size) {
  const int s = std::max(1, size / 4);
  return lightMap(cell, s, s);
}

Image mirrorFrame(const Image& pic) {
  Image out = Image::WithBounds(pic.minX, pic.minY, pic.MaxX(), pic.MaxY());
  for (int y = 0; y < pic.height; ++y) {
    const uint8_t* s = pic.Row(y);
    uint8_t* d = out.Row(y);
    for (int x = 0; x < pic.width; ++x)
      std::memcpy(d + static_cast<size_t>(x) * 4u, s + static_cast<size_t>(pic.width - 1 - x) * 4u, 4);
  }
  return out;
}

Image squashFrame(const Image& pic, double sx, double sy) {
  Image out = Image::WithBounds(pic.minX, pic.minY, pic.MaxX(), pic.MaxY());
  if (pic.Empty()) return out;
  const int w = pic.width, h = pic.height;
  // Sizes are kept within 8 times the picture, far beyond any squash the art asks for.
  auto scaled = [](double s, int len) {
    const double v = s * len;
    if (!(v >= 1)) return 1;
    return static_cast<int>(std::min(v, 8.0 * len));
  };
  const int nw = scaled(sx, w), nh = scaled(sy, h);
  const int ox = (w - nw) / 2;
  for (int i = 0; i < nh; ++i) {
    const int y = h - nh + i;
    if (y < 0 || y >= h) continue;
    const int sr = static_cast<int>(int64_t{i} * h / nh);
    const uint8_t* s = pic.Row(sr);
    uint8_t* d = out.Row(y);
    for (int j = 0; j < nw; ++j) {
      const int x = ox + j;
      if (x < 0 || x >= w) continue;
      const int sc = static_cast<int>(int64_t{j} * w / nw);
      std::memcpy(d + static_cast<size_t>(x) * 4u, s + static_cast<size_t>(sc) * 4u, 4);
    }
  }
  return out;
}

}  // namespace corv::renderer
