/*
 * Renders the code-built models and writes them out as PNG pictures with JSON files that describe
 * their layout. Generate turns each unit, building, node and special picture into a job, and
 * runAll shares the jobs among workers. A unit passes through LayoutFor, which measures the model
 * to settle cell, scale and ground point, then RenderUnitSheets, then the file writers. Buildings
 * and nodes go through writeStrip, which gives their frames a common size and origin. Buttons,
 * icon and key art are composited from pictures with over. Each job keeps its rasters and pictures
 * to itself, so the jobs can run in any order.
 */
#include "tools/artgen/kit/generate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/png_write.h"
#include "internal/domain/building/building.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/glyph.h"
#include "internal/engine/hudart/theme.h"
#include "internal/engine/terrainart/field.h"
#include "internal/engine/ui/icons.h"
#include "tools/artgen/kit/models.h"

namespace corv::artgen {

namespace fs = std::filesystem;

namespace {

// Facings are eighths of a turn: facing 1 is 45° and facing 4 is 180°.
double facingYaw(int f) { return f * kPi / 4; }

// Copies a cell's pictures into sheet cell (col, row).
void blit(const CellPictures& c, int col, int row, UnitSheets& s) {
  // The glow picture has half the cell's resolution, so its cells land at multiples of G in the
  // glow sheet. C has to be even for the two grids to line up.
  const int C = c.w, G = c.w / 2;
  for (int y = 0; y < C; ++y) {
    for (int x = 0; x < C; ++x) {
      const uint8_t* src = &c.body[(static_cast<size_t>(y) * C + x) * 4];
      std::copy(src, src + 4, s.body.at(col * C + x, row * C + y));
      // The one-byte mask is spread over three grey channels with full alpha, so the amount can be
      // read from any colour channel.
      uint8_t t = c.team[static_cast<size_t>(y) * C + x];
      uint8_t* d = s.team.at(col * C + x, row * C + y);
      d[0] = d[1] = d[2] = t;
      d[3] = 255;
    }
  }
  for (int y = 0; y < G; ++y) {
    for (int x = 0; x < G; ++x) {
      const uint8_t* src = &c.glow[(static_cast<size_t>(y) * G + x) * 3];
      uint8_t* d = s.glow.at(col * G + x, row * G + y);
      d[0] = src[0];
      d[1] = src[1];
      d[2] = src[2];
      d[3] = 255;
    }
  }
}

// Makes the parent folders first. The folder error is dropped on purpose of flow: what the caller
// sees is the result of writing the file itself.
base::Result<void> writePNG(const fs::path& p, const Picture& pic) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  return base::WritePNG(p.string(), pic.w, pic.h, pic.px.data());
}

base::Result<void> writeJSON(const fs::path& p, const nlohmann::json& j) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << j.dump(2) << "\n";
  // A failed open leaves the stream in a failed state and turns the output above into a no-op, so
  // this check covers opening as well as writing.
  if (!f) return base::Errorf("write {}: cannot write the file", p.string());
  return base::Ok();
}

Picture fromCell(const CellPictures& c) {
  Picture p(c.w, c.h);
  p.px = c.body;
  return p;
}

// Widens the three-byte glow to four with full alpha. Light has no coverage of its own, and unlit
// places come out as opaque black.
Picture glowOf(const CellPictures& c) {
  Picture p(c.w / 2, c.h / 2);
  for (size_t i = 0; i < static_cast<size_t>(p.w) * p.h; ++i) {
    p.px[i * 4] = c.glow[i * 3];
    p.px[i * 4 + 1] = c.glow[i * 3 + 1];
    p.px[i * 4 + 2] = c.glow[i * 3 + 2];
    p.px[i * 4 + 3] = 255;
  }
  return p;
}

// Renders a model centred in a w × h picture with a margin, facing yaw.
Picture portrait(const Model& m, double yaw, int w, int h, double margin) {
  Placement pl;
  pl.yaw = yaw;
  // Measured before the scale is set, so k below multiplies these bounds. The tighter of the two
  // directions decides: a box 50 wide in a 128 picture with margin 6 allows 116 / 50 = 2.32.
  Bounds b = ModelBounds(m, pl);
  double k = std::min((w - 2 * margin) / (b.x1 - b.x0), (h - 2 * margin) / (b.y1 - b.y0));
  pl.scale = k;
  // Puts the middle of the scaled box on the middle of the picture. For bounds from -20 to 30 at k
  // = 2 in a width of 128 the origin goes to 64 - 10 = 54.
  pl.gx = w / 2.0 - (b.x0 + b.x1) / 2 * k;
  pl.gy = h / 2.0 - (b.y0 + b.y1) / 2 * k;
  Raster r;
  CellPictures c;
  RenderCell(m, pl, w, h, r, c);
  return fromCell(c);
}

// Premultiplied hudart image to a straight picture.
Picture fromImage(const hudart::Image& img) {
  Picture p(img.width, img.height);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      // Rows are stepped by the image's stride, which need not equal four bytes times the width.
      const uint8_t* s = img.pix.data() + static_cast<size_t>(y) * img.stride + x * 4;
      auto c = grevel::render::Unpremultiply(grevel::render::Pixel{s[0], s[1], s[2], s[3]});
      uint8_t* d = p.at(x, y);
      d[0] = c.r;
      d[1] = c.g;
      d[2] = c.b;
      d[3] = c.a;
    }
  }
  return p;
}

// Straight src over straight dst at (ox, oy), scaled by opacity k.
void over(Picture& dst, const Picture& src, int ox, int oy, double k = 1) {
  for (int y = 0; y < src.h; ++y) {
    int dy = oy + y;
    if (dy < 0 || dy >= dst.h) continue;
    for (int x = 0; x < src.w; ++x) {
      int dx = ox + x;
      if (dx < 0 || dx >= dst.w) continue;
      const uint8_t* s = src.at(x, y);
      double a = s[3] / 255.0 * k;
      if (a <= 0) continue;
      uint8_t* d = dst.at(dx, dy);
      double da = d[3] / 255.0;
      // Coverage of the two layers together. Colours are stored straight, so each is weighted by
      // its own alpha and the sum divided by this total. Two half-covered layers give 0.75, of
      // which the source holds 0.5 / 0.75, two thirds.
      double oa = a + da * (1 - a);
      for (int c = 0; c < 3; ++c) {
        double v = (s[c] * a + d[c] * da * (1 - a)) / (oa > 0 ? oa : 1);
        d[c] = static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
      }
      d[3] = static_cast<uint8_t>(std::clamp(oa * 255 + 0.5, 0.0, 255.0));
    }
  }
}

// Runs jobs on `threads` workers; the first error wins.
base::Result<void> runAll(std::vector<std::function<base::Result<void>()>>& jobs, int threads) {
  // The shared counter hands out each index once, so no job runs twice and a worker that finishes
  // early takes the next one.
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::string err;
  auto work = [&] {
    for (;;) {
      size_t i = next.fetch_add(1);
      if (i >= jobs.size()) return;
      auto r = jobs[i]();
      if (!r) {
        std::lock_guard<std::mutex> l(mu);
        // First means first to be recorded, not first in the list. An error does not stop the
        // other workers: the remaining jobs still run.
        if (err.empty()) err = r.error().Message();
      }
    }
  };
  std::vector<std::thread> pool;
  // The calling thread is a worker too, so the pool holds one less than asked. A count of 0 or
  // below still runs every job, on the caller alone.
  for (int i = 1; i < std::max(1, threads); ++i) pool.emplace_back(work);
  work();
  // After the joins no worker is left, so err can be read without the lock. The jobs also borrow
  // the caller's variables, which have to outlive the workers.
  for (auto& t : pool) t.join();
  if (!err.empty()) return base::Errorf("{}", err);
  return base::Ok();
}

}  // namespace

void TeamPaint(Picture& p, const std::vector<uint8_t>& mask, uint8_t r, uint8_t g, uint8_t b) {
  const double team[3] = {static_cast<double>(r), static_cast<double>(g), static_cast<double>(b)};
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      const double m = mask[static_cast<size_t>(y) * p.w + x];
      uint8_t* q = p.at(x, y);
      if (m <= 0 || q[3] == 0) continue;
      // Brightness of the neutral art, lifted so that mid grey lands a little under full colour:
      // grey 128 gives 0.50 × 1.55 = 0.78.
      const double L = (0.2126 * q[0] + 0.7152 * q[1] + 0.0722 * q[2]) / 255 * 1.55;
      for (int c = 0; c < 3; ++c) {
        double u = team[c] * std::min(L, 1.0);
        // Above 1 the colour moves towards white instead of clipping. Pure white art has L = 1.55
        // and goes 0.33 of the way, which keeps highlights visible on a saturated colour.
        if (L > 1) u += (255 - team[c]) * (L - 1) * 0.6;
        const double v = std::min(u, 255.0);
        // The mask blends per pixel: 255 replaces the art's colour, 128 mixes about half. Alpha is
        // left alone.
        q[c] = static_cast<uint8_t>((v * m + q[c] * (255 - m)) / 255);
      }
    }
  }
}

UnitLayout LayoutFor(unit::UnitType t, int cell) {
  auto st = unit::StatsFor(t);
  const double dw = unit::DrawnWidth(st.Width);
  // Rounded down to a multiple of 4 and never under 64: a drawn width of 100 gives 132, while 40
  // would give 52 and gets 64. The multiple of 4 keeps the half-size glow cell a whole, even
  // number.
  const int natural = std::max(64, static_cast<int>(1.35 * dw / 4) * 4);
  UnitLayout l;
  l.cell = cell > 0 ? cell : natural;
  l.flying = st.Flying;
  // Wider flyers hover higher, within limits: 50 wide gives 18, 110 gives 24, and from 210 on it
  // stays at 34. Ground units have none.
  l.lift = st.Flying ? std::clamp(18 + (dw - 50) * 0.1, 18.0, 34.0) : 0;
  // the idle body at facing 1 is the drawn width wide (scaled with the cell when one is asked)
  const double want = dw * l.cell / natural;
  Placement pl;
  pl.yaw = facingYaw(1);
  Bounds b = ModelBounds(UnitModel(t, 0), pl);
  // A first guess from the parts' bounds; the measuring passes below correct it.
  l.scale = want / (b.x1 - b.x0);
  // the parts' extents overstate thin limbs: measure the rendered body and correct, twice
  {
    Raster r;
    CellPictures c;
    const Model idle = UnitModel(t, 0);
    // Twice the cell, with the body in the middle, so a guess that is too large is still measured
    // whole and not cut at the edge.
    const int big = l.cell * 2;
    for (int pass = 0; pass < 2; ++pass) {
      Placement q{facingYaw(1), l.scale, big / 2.0, big / 2.0, 0};
      RenderCell(idle, q, big, big, r, c);
      int x0 = big, x1 = -1;
      for (int y = 0; y < big; ++y) {
        for (int x = 0; x < big; ++x) {
          if (c.body[(static_cast<size_t>(y) * big + x) * 4 + 3] >= 64) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
          }
        }
      }
      // Corrects by wanted over measured width: 100 wanted and 90 found raises the scale by 1.11.
      // The second pass measures again at the new scale. If nothing was drawn the scale stays as
      // it was.
      if (x1 >= x0) l.scale *= want / (x1 - x0 + 1);
    }
  }
  // every frame of every facing stays inside the cell, 2 pixels in: a body that does not fit
  // gets a larger cell (or, at a cell size asked for, a smaller scale)
  double y0 = 1e9, y1 = -1e9, xr = 0;
  for (int f = 0; f < Facings; ++f) {
    for (int j = 0; j < Frames; ++j) {
      Placement q;
      q.yaw = facingYaw(f);
      q.scale = l.scale;
      Bounds c = ModelBounds(UnitModel(t, j), q);
      y0 = std::min(y0, c.y0);
      y1 = std::max(y1, c.y1);
      // The ground point sits at the middle of the cell's width, so the farther reach to either
      // side decides, over every frame and facing.
      xr = std::max({xr, -c.x0, c.x1});
    }
  }
  if (cell <= 0) {
    // Two pixels stay free on each side, hence + 4. A need of 133 is rounded up to 136. The scale
    // is untouched here, so the body keeps its drawn width.
    int need = static_cast<int>(std::ceil(std::max(2 * xr + 4, y1 - y0 + 4)));
    if (need > l.cell) l.cell = (need + 3) / 4 * 4;
  } else {
    // The leading 1.0 means a body that fits is never enlarged. The vertical bounds are scaled
    // along, because the ground point below is limited by them.
    double shrink = std::min({1.0, (l.cell / 2.0 - 2) / xr, (l.cell - 4) / (y1 - y0)});
    l.scale *= shrink;
    y0 *= shrink;
    y1 *= shrink;
  }
  l.gx = l.cell / 2.0;
  // Aims for 58 % of the way down, to a tenth of a pixel, then moves it so the highest part stays
  // 2 pixels below the top and the lowest 2 above the bottom. In a cell of 100 with y0 = -70, 58
  // becomes 72.
  l.gy = std::clamp(std::round(0.58 * l.cell * 10) / 10, 2 - y0, l.cell - 2 - y1);
  return l;
}

UnitSheets RenderUnitSheets(unit::UnitType t, const UnitLayout& l) {
  const int C = l.cell;
  UnitSheets s{Picture(7 * C, 8 * C), Picture(7 * C, 8 * C), Picture(7 * C / 2, 8 * C / 2)};
  Raster r;
  CellPictures c;
  for (int j = 0; j < Frames; ++j) {
    // The model depends on the frame alone and a facing just turns it, so one build serves eight
    // renders. Frame is the column and facing the row, as the JSON's cols and rows say.
    Model m = UnitModel(t, j);
    for (int f = 0; f < Facings; ++f) {
      Placement pl{facingYaw(f), l.scale, l.gx, l.gy, 0};
      RenderCell(m, pl, C, C, r, c);
      blit(c, j, f, s);
    }
  }
  return s;
}

namespace {

base::Result<void> writeUnit(const fs::path& out, unit::UnitType t) {
  // The stem list is indexed by the type's number, so its order has to follow the enum.
  std::string stem(ui::UnitIconStems()[static_cast<int>(t)]);
  UnitLayout l = LayoutFor(t);
  UnitSheets s = RenderUnitSheets(t, l);
  fs::path dir = out / "assets/sprites/units";
  nlohmann::json j = {{"cell", l.cell},  {"cols", Frames},  {"rows", Facings}, {"scale", 1},
                      {"groundX", l.gx}, {"groundY", l.gy}, {"lift", l.lift},  {"flying", l.flying}};
  // The first failed write ends this unit; files written before it stay on disk.
  if (auto r = writeJSON(dir / (stem + ".json"), j); !r) return r;
  if (auto r = writePNG(dir / (stem + ".png"), s.body); !r) return r;
  if (auto r = writePNG(dir / (stem + "_team.png"), s.team); !r) return r;
  if (auto r = writePNG(dir / (stem + "_glow.png"), s.glow); !r) return r;
  return writePNG(out / "assets/images/units" / (stem + ".png"), portrait(UnitModel(t, 0), 0, 128, 128, 6));
}

// A strip of frames at twice the world size (loaded at scale 0.5), ground point on the origin.
base::Result<void> writeStrip(const fs::path& stemPath, const std::vector<Model>& frames) {
  Placement pl;
  pl.scale = 2;
  Bounds b;
  for (const Model& m : frames) {
    Bounds c = ModelBounds(m, pl);
    b.x0 = std::min(b.x0, c.x0);
    b.y0 = std::min(b.y0, c.y0);
    b.x1 = std::max(b.x1, c.x1);
    b.y1 = std::max(b.y1, c.y1);
  }
  // Rounded outwards with a 2 pixel border: bounds from -50.3 to 50.3 give x0 = -53 and w = 53 +
  // 53 = 106.
  int x0 = static_cast<int>(std::floor(b.x0)) - 2, y0 = static_cast<int>(std::floor(b.y0)) - 2;
  int w = static_cast<int>(std::ceil(b.x1)) + 2 - x0, h = static_cast<int>(std::ceil(b.y1)) + 2 - y0;
  // An odd size gets one more pixel, so that the half-size glow strip covers the frame exactly.
  w += w % 2;
  h += h % 2;
  // Puts the model's origin on the same whole pixel in every frame. As the frames share one box,
  // the picture does not jump while it animates.
  pl.gx = -x0;
  pl.gy = -y0;
  const int n = static_cast<int>(frames.size());
  Picture strip(w * n, h), glow(w / 2 * n, h / 2);
  Raster r;
  CellPictures c;
  for (int i = 0; i < n; ++i) {
    RenderCell(frames[i], pl, w, h, r, c);
    // The strip starts out transparent, so drawing over it amounts to a copy of the frame.
    over(strip, fromCell(c), i * w, 0);
    over(glow, glowOf(c), i * (w / 2), 0);
  }
  // The scale of 0.5 undoes pl.scale = 2; the two have to change together. groundX and groundY are
  // in strip pixels.
  nlohmann::json j = {{"frames", n},  {"frameW", w},      {"frameH", h},
                      {"scale", 0.5}, {"groundX", pl.gx}, {"groundY", pl.gy}};
  if (auto e = writeJSON(stemPath.string() + ".json", j); !e) return e;
  if (auto e = writePNG(stemPath.string() + ".png", strip); !e) return e;
  return writePNG(stemPath.string() + "_glow.png", glow);
}

base::Result<void> writeBuilding(const fs::path& out, building::BuildingType t) {
  std::string stem(ui::BuildingIconStems()[static_cast<int>(t)]);
  std::vector<Model> frames;
  // BuildingFrames gives at least 1, so frames[0] exists for the portrait below.
  for (int i = 0; i < BuildingFrames(t); ++i) frames.push_back(BuildingModel(t, i));
  if (auto e = writeStrip(out / "assets/sprites/buildings" / stem, frames); !e) return e;
  return writePNG(out / "assets/images/buildings" / (stem + ".png"), portrait(frames[0], 0, 128, 128, 4));
}

// Indexed by the same node number that NodeModel takes; 0 and 1 are the two values in use.
const char* kNodes[2] = {"energy_node", "biomass_node"};

base::Result<void> writeNode(const fs::path& out, int node) {
  if (auto e = writeStrip(out / "assets/sprites/resources" / kNodes[node], {NodeModel(node)}); !e) return e;
  return writePNG(out / "assets/images/resources" / (std::string(kNodes[node]) + ".png"),
                  portrait(NodeModel(node), 0, 60, 60, 2));
}

base::Result<void> writeButtons(const fs::path& out) {
  const auto theme = hudart::ThemeFor(unit::Race::Vavuzoviv);
  struct B {
    const char* name;
    hudart::Glyph g;
  } bs[] = {{"button_build.png", hudart::GlyphWrench},
            {"button_attack.png", hudart::GlyphSword},
            {"button_move.png", hudart::GlyphArrow}};
  for (const B& b : bs) {
    Picture p = fromImage(*hudart::Cell(128, hudart::CellNormal, theme));
    Picture g = fromImage(*hudart::GlyphImage(b.g, 84, theme.Glyph));
    // Centred: 22 + 84 + 22 = 128. Changing the glyph size means changing the offset too.
    over(p, g, 22, 22);
    if (auto e = writePNG(out / "assets/images/hud" / b.name, p); !e) return e;
  }
  return base::Ok();
}

base::Result<void> writeIcon(const fs::path& out) {
  const auto theme = hudart::ThemeFor(unit::Race::Rivuziva);
  Picture p = fromImage(*hudart::Cell(256, hudart::CellActive, theme));
  // a bold mark: the game's burst in the accent colour over a dark disc, readable when tiny
  Picture g = fromImage(*hudart::GlyphImage(hudart::GlyphBurst, 212, theme.Accent));
  over(p, g, 22, 22);
  return writePNG(out / "assets/images/icon.png", p);
}

// The key art: the three factions clashing on the tissue, the left third kept quiet.
base::Result<void> writeKeyArt(const fs::path& out) {
  const int W = 1920, H = 1080;
  hudart::Image field = terrainart::Field(W, H, 20260903);
  Picture p = fromImage(field);
  struct Fig {
    unit::UnitType t;
    double x, y;
    int facing;
    int frame;
  };
  using U = unit::UnitType;
  // Each x and y is where the figure's ground point lands. Figures are drawn in this order, so a
  // later one covers an earlier one where they overlap.
  const Fig figs[] = {
      {U::Goliath, 1500, 300, 3, 5},     {U::Widow, 1290, 250, 3, 2},
      {U::Fangboi, 1180, 420, 4, 6},     {U::BroodMother, 1700, 520, 4, 1},
      {U::Spiderling, 1380, 470, 3, 3},  {U::DaddyLongLegs, 1620, 160, 3, 2},
      {U::Erythrocyte, 880, 880, 7, 0},  {U::Macrophage, 1080, 720, 7, 6},
      {U::TCell, 820, 620, 0, 1},        {U::NaturalKiller, 1000, 560, 7, 5},
      {U::Dendritic, 760, 440, 0, 2},    {U::Neutrophil, 1180, 880, 6, 3},
      {U::Dreadnought, 1640, 860, 5, 6}, {U::CtrlAltDelete, 1420, 700, 5, 6},
      {U::Selfwright, 1780, 720, 4, 2},  {U::Clanker, 1300, 560, 5, 6},
      {U::Buzzer, 1520, 560, 4, 3},      {U::Zapper, 1480, 960, 5, 5},
  };
  for (const Fig& f : figs) {
    UnitLayout l = LayoutFor(f.t);
    double k = 1.7;
    // Forced even, so the half-size glow matches the body pixel for pixel: a cell of 132 gives
    // 224.4 and then 224.
    int C = static_cast<int>(l.cell * k / 2) * 2;
    Placement pl{facingYaw(f.facing), l.scale * k, C / 2.0, l.gy * k, 0};
    Raster r;
    CellPictures c;
    Model m = UnitModel(f.t, f.frame);
    RenderCell(m, pl, C, C, r, c);
    Picture body = fromCell(c);
    static const uint8_t kTeam[3][3] = {{255, 132, 30}, {235, 64, 200}, {45, 105, 255}};
    const auto* tc = kTeam[static_cast<int>(unit::RaceFor(f.t))];
    // Has to happen before the body is merged into the picture, since the mask lines up with the
    // figure's own cell alone.
    TeamPaint(body, c.team, tc[0], tc[1], tc[2]);
    int ox = static_cast<int>(f.x - C / 2.0), oy = static_cast<int>(f.y - pl.gy);
    // a soft contact shadow under the figure
    double sw = unit::DrawnWidth(unit::StatsFor(f.t).Width) * k * 0.5;
    double lift = l.flying ? l.lift * k : 0;
    for (int y = -static_cast<int>(sw); y <= static_cast<int>(sw); ++y) {
      for (int x = -static_cast<int>(sw); x <= static_cast<int>(sw); ++x) {
        double d = std::hypot(x / sw, y / (sw * 0.45));
        // A flyer's shadow is moved down by its lift, so it falls on the ground below the body
        // instead of touching it.
        int px = static_cast<int>(f.x) + x, py = static_cast<int>(f.y + lift) + y;
        if (d >= 1 || px < 0 || py < 0 || px >= W || py >= H) continue;
        uint8_t* q = p.at(px, py);
        // Darkens to half at the centre and fades to no change at the rim, where d reaches 1. It
        // is drawn before the body, which then covers it.
        double a = 1 - 0.5 * (1 - d * d);
        for (int ch = 0; ch < 3; ++ch) q[ch] = static_cast<uint8_t>(q[ch] * a);
      }
    }
    over(p, body, ox, oy);
    // glows add light around the lit parts
    Picture g = glowOf(c);
    for (int y = 0; y < g.h * 2; ++y) {
      for (int x = 0; x < g.w * 2; ++x) {
        int px = ox + x, py = oy + y;
        if (px < 0 || py < 0 || px >= W || py >= H) continue;
        // Each glow pixel serves a 2 × 2 block, because the glow is half the body's size.
        const uint8_t* s = g.at(x / 2, y / 2);
        uint8_t* q = p.at(px, py);
        // Adds a third of the light and stops at 255: 200 + 240 / 3 would be 280. Without the
        // limit the byte would wrap round to a dark value.
        for (int ch = 0; ch < 3; ++ch) q[ch] = static_cast<uint8_t>(std::min(255, q[ch] + s[ch] / 3));
      }
    }
  }
  // a gentle vignette keeps the eye on the fight
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      double dx = (x - W * 0.62) / W, dy = (y - H * 0.5) / H;
      // Starts above 1 so the area around the centre stays untouched, out to a distance of 0.25.
      // The far left corners would fall below 0 and are held at 0.55.
      double v = std::clamp(1.15 - 1.2 * (dx * dx + dy * dy) * 2, 0.55, 1.0);
      uint8_t* q = p.at(x, y);
      for (int ch = 0; ch < 3; ++ch) q[ch] = static_cast<uint8_t>(q[ch] * v);
    }
  }
  return writePNG(out / "assets/images/concept/corvalinth-key-art-v1.png", p);
}

}  // namespace

// The jobs capture out by reference, which holds because runAll joins its workers before this
// function returns. The loop index is captured by value, as it changes while the list is filled.
base::Result<void> Generate(const std::string& outDir, int threads) {
  const fs::path out(outDir);
  std::vector<std::function<base::Result<void>()>> jobs;
  jobs.push_back([&] { return writeKeyArt(out); });
  // the big sheets first, so the workers finish together
  std::vector<int> units(unit::NumUnitTypes);
  for (int i = 0; i < unit::NumUnitTypes; ++i) units[i] = i;
  // Drawn size grows with the width, so the widest units are taken first and small ones fill the
  // end. The stable sort keeps equal widths in type order.
  std::stable_sort(units.begin(), units.end(), [](int a, int b) {
    return unit::StatsFor(static_cast<unit::UnitType>(a)).Width >
           unit::StatsFor(static_cast<unit::UnitType>(b)).Width;
  });
  for (int i : units) jobs.push_back([&out, i] { return writeUnit(out, static_cast<unit::UnitType>(i)); });
  for (int i = 0; i < building::NumBuildingTypes; ++i) {
    jobs.push_back([&out, i] { return writeBuilding(out, static_cast<building::BuildingType>(i)); });
  }
  jobs.push_back([&] { return writeNode(out, 0); });
  jobs.push_back([&] { return writeNode(out, 1); });
  jobs.push_back([&] { return writeButtons(out); });
  jobs.push_back([&] { return writeIcon(out); });
  return runAll(jobs, threads);
}

}  // namespace corv::artgen
