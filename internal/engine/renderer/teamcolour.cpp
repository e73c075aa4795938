/*
 * Holds the palette switch and paints an owner's colour onto sprites, rings and bars. One atomic
 * flag picks the table that PlayerColor and the selection functions read; the painters take their
 * colour as an argument. A sprite goes through teamPaint first, while picture and mask still share
 * coordinates, and then through teamBody, which returns a larger picture starting at (0, 0). Rings
 * come from a cache shared by all threads under a mutex and keyed by colour, so the switch needs
 * no clearing. Arithmetic stays in premultiplied bytes and mostly truncates, so reordering a
 * product and a division can change pixels.
 */
#include "internal/engine/renderer/teamcolour.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "base/lasting.h"
#include "internal/engine/draw/built.h"

namespace corv::renderer {

namespace {

// Indexed by owner & 3, so both tables need exactly four entries.
constexpr std::array<Color, 4> normalTeams{{
    {45, 105, 255, 255},   // blue
    {255, 132, 30, 255},   // orange
    {235, 64, 200, 255},   // magenta
    {236, 236, 228, 255},  // off-white
}};
constexpr std::array<Color, 4> safeTeams{{
    {20, 100, 230, 255},   // blue
    {240, 228, 66, 255},   // yellow
    {213, 94, 0, 255},     // vermilion
    {120, 200, 245, 255},  // sky blue
}};
constexpr Color neutralGrey{150, 150, 150, 255};
// Premultiplied, so no channel may exceed the alpha: green 235 at alpha 235 is already full green.
constexpr Pixel normalSelection{55, 235, 101, 235};
constexpr Pixel safeSelection{235, 235, 235, 240};

// Written once per match before any renderer exists, read from any thread afterwards.
std::atomic<bool> colourSafe{false};

// Truncates, so 254.99 becomes 254. The negated test also sends NaN to 0, which the cast could not
// convert.
uint8_t clampByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}
// Clamps before narrowing, so 300 becomes 255 rather than wrapping to 44. Callers widen to int64_t
// because a plain int would be ambiguous between the two overloads.
uint8_t clampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// The colour scaled to alpha a in integer arithmetic: (R·a / A, G·a / A, B·a / A, a); all 0
// when A is 0.
Pixel scaledTo(Color c, int a) {
  if (c.a == 0) return {};
  // Multiplies before dividing: 105 at a = 235 gives 105 · 235 / 255 = 96, while 235 / 255 taken
  // first would be 0.
  return {clampByte(int64_t{c.r} * a / c.a), clampByte(int64_t{c.g} * a / c.a),
          clampByte(int64_t{c.b} * a / c.a), clampByte(int64_t{a})};
}

}  // namespace

Color PlayerColor(int owner) {
  // Must come before the masking below: -1 & 3 is 3, which would hand an ownerless thing the
  // fourth team's colour.
  if (owner < 0) return neutralGrey;
  // Relaxed order is enough, since the flag publishes no other data: both tables are compile-time
  // constants.
  const auto& table = colourSafe.load(std::memory_order_relaxed) ? safeTeams : normalTeams;
  return table[static_cast<size_t>(owner & 3)];
}

void SetColourSafe(bool on) { colourSafe.store(on, std::memory_order_relaxed); }
bool ColourSafe() { return colourSafe.load(std::memory_order_relaxed); }

Pixel selectionStored() {
  return colourSafe.load(std::memory_order_relaxed) ? safeSelection : normalSelection;
}

Color selectionColour() {
  const Pixel s = selectionStored();
  if (s.a == 0) return {s.r, s.g, s.b, s.a};
  // In double, as written: 235 · 255 / 235 comes out just under 255 and truncates to 254.
  auto ch = [&](uint8_t c) {
    // Keep the factor as a separate step. Computing c * 255.0 / s.a would make the normal set's
    // green exactly 255, and the box fill's green would then move from 39 to 40.
    const double k = 255.0 / s.a;
    return clampByte(std::min(255.0, c * k));
  };
  return {ch(s.r), ch(s.g), ch(s.b), 255};
}

// Starts from the full-alpha colour and premultiplies it by 40: (59, 254, 109) becomes (9, 39, 17,
// 40).
Pixel SelectionBoxFill() {
  const Color c = selectionColour();
  auto ch = [](uint8_t v) { return clampByte(int64_t{v} * 40 / 255); };
  return {ch(c.r), ch(c.g), ch(c.b), 40};
}

// ---- painters -----------------------------------------------------------------------------------

std::vector<uint8_t> dilate(const std::vector<uint8_t>& flags, int width, int height, int r) {
  const int w = std::max(width, 0), h = std::max(height, 0);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint8_t> out(n, 0);
  // Too few flags give a grid of the full size with nothing set, so a caller can still index it;
  // the check also guards the raw reads below.
  if (flags.size() < n) return out;
  if (r < 0) r = 0;
  std::vector<uint8_t> rows(n, 0);
  // Along each row: a cell is set when the window [x - r, x + r] holds a set cell; the distance
  // to the last set cell seen from either side decides it.
  for (int y = 0; y < h; ++y) {
    const uint8_t* f = flags.data() + static_cast<size_t>(y) * w;
    uint8_t* o = rows.data() + static_cast<size_t>(y) * w;
    // Stands for no set cell seen yet: x - last is then at least a billion, beyond any ordinary r,
    // and still fits an int.
    int last = -1'000'000'000;
    for (int x = 0; x < w; ++x) {
      if (f[x]) last = x;
      if (x - last <= r) o[x] = 1;
    }
    // The second sweep reaches cells on the other side and just adds to the first. With cell 2 set
    // and r = 1, the first sweep marks 2 and 3, this one 1 and 2.
    last = 2'000'000'000;
    for (int x = w - 1; x >= 0; --x) {
      if (f[x]) last = x;
      if (last - x <= r) o[x] = 1;
    }
  }
  // Reads the widened rows and writes to a separate grid, so cells set here do not spread further.
  // One set cell thus grows into a full square of side 2r + 1, corners included.
  for (int x = 0; x < w; ++x) {
    int last = -1'000'000'000;
    for (int y = 0; y < h; ++y) {
      if (rows[static_cast<size_t>(y) * w + x]) last = y;
      if (y - last <= r) out[static_cast<size_t>(y) * w + x] = 1;
    }
    last = 2'000'000'000;
    for (int y = h - 1; y >= 0; --y) {
      if (rows[static_cast<size_t>(y) * w + x]) last = y;
      if (last - y <= r) out[static_cast<size_t>(y) * w + x] = 1;
    }
  }
  return out;
}

// Interpolates alpha like the colours, which is right for premultiplied pixels. It rounds before
// clampByte because that truncates: 1 and 2 at t = 0.5 give 1.5, stored as 2.
Pixel mixPremul(Pixel p, Pixel q, double t) {
  auto ch = [t](uint8_t a, uint8_t b) {
    return clampByte(static_cast<double>(std::round(a * (1 - t) + b * t)));
  };
  return {ch(p.r, q.r), ch(p.g, q.g), ch(p.b, q.b), ch(p.a, q.a)};
}

// With valid premultiplied input no sum passes 255: s is at most the source alpha, and the scaled
// d at most 255 minus it.
Pixel over(Pixel src, Pixel dst) {
  const int k = 255 - src.a;
  auto ch = [k](uint8_t s, uint8_t d) { return clampByte(int64_t{d} * k / 255 + s); };
  return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), ch(src.a, dst.a)};
}

Image teamPaint(const Image& pic, const draw::Alpha& mask, Color colour) {
  Image out = pic;
  const std::array<double, 3> team{double(colour.r), double(colour.g), double(colour.b)};
  for (int y = pic.minY; y < pic.MaxY(); ++y) {
    // Row counts from a picture's own top, so both origins are subtracted: with the picture at
    // minY 10 and the mask at 8, y = 10 reads mask row 2 and writes picture row 0.
    const int my = y - mask.minY;
    if (my < 0 || my >= mask.height) continue;
    const uint8_t* mrow = mask.Row(my);
    uint8_t* row = out.Row(y - pic.minY);
    for (int x = pic.minX; x < pic.MaxX(); ++x) {
      const int mx = x - mask.minX;
      if (mx < 0 || mx >= mask.width) continue;
      const double m = mrow[mx];
      uint8_t* p = row + static_cast<size_t>(x - pic.minX) * 4u;
      const double a = p[3];
      // Skipping clear pixels also keeps the division by a below from being by zero.
      if (m <= 0 || a <= 0) continue;
      // Dividing by a undoes the premultiplication, and 1.55 sets the brightness that yields the
      // plain team colour: about 0.645, a grey near 164. It is taken before the channel loop,
      // which overwrites p.
      const double lum = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / a * 1.55;
      for (int c = 0; c < 3; ++c) {
        const double t = team[static_cast<size_t>(c)];
        double u = t * std::min(lum, 1.0);
        // Brighter art moves on towards white: at lum 1.55 a channel of 132 gains 123 · 0.55 · 0.6
        // and ends at 172.
        if (lum > 1) u += (255 - t) * (lum - 1) * 0.6;
        const double v = std::min(u, 255.0);
        // v is straight, so v * a / 255 premultiplies it before the mask mixes it with the old
        // value. Alpha stays as it was.
        p[c] = clampByte(((v * a / 255) * m + p[c] * (255 - m)) / 255);
      }
    }
  }
  return out;
}

namespace {

// The offsets of a 9 × 9 square, nearest first, with their distances.
struct ringOffset {
  int dx, dy;
  double dist;
};
const std::vector<ringOffset>& nearestFirst() {
  static const auto& offs = []() -> const std::vector<ringOffset>& {
    auto& v = base::Lasting<std::vector<ringOffset>>();
    // The reach of 4 equals the dilation radius in teamBody, so each cell flagged there finds a
    // core cell in this list; change both together.
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) v.push_back({dx, dy, std::hypot(double(dx), double(dy))});
    // Ascending distance lets teamBody stop at its first hit, which is the nearest.
    std::stable_sort(v.begin(), v.end(),
                     [](const ringOffset& a, const ringOffset& b) { return a.dist < b.dist; });
    return v;
  }();
  return offs;
}

}  // namespace

// Works on three padded grids: the silhouette, its core, and the cells near the core. Silhouette
// cells keep the picture or get the rim tint, other cells near the core get outline and glow, and
// the rest stay clear, so faint pixels far from the core disappear.
Image teamBody(const Image& pic, Color colour) {
  const int w = std::max(pic.width, 0), h = std::max(pic.height, 0);
  const int W = w + 8, H = h + 8;
  Image out(W, H);
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  auto at = [W](int x, int y) {
    return static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x);
  };
  // The picture's pixel under padded cell (x, y); transparent in the padding.
  auto src = [&](int x, int y) -> Pixel {
    const int px = x - 4, py = y - 4;
    if (px < 0 || py < 0 || px >= w || py >= h) return {};
    const uint8_t* p = pic.Row(py) + static_cast<size_t>(px) * 4u;
    return {p[0], p[1], p[2], p[3]};
  };

  std::vector<uint8_t> sil(n, 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = pic.Row(y);
    for (int x = 0; x < w; ++x)
      if (row[static_cast<size_t>(x) * 4u + 3] >= 128) sil[at(x + 4, y + 4)] = 1;
  }
  // A core cell has its four side neighbours in the silhouette too. Shapes one or two pixels thick
  // have no core and so get neither rim nor glow.
  std::vector<uint8_t> core(n, 0);
  // Skipping the border cells keeps the neighbour reads in range and loses nothing, as the padding
  // there is never silhouette.
  for (int y = 1; y + 1 < H; ++y)
    for (int x = 1; x + 1 < W; ++x)
      if (sil[at(x, y)] && sil[at(x - 1, y)] && sil[at(x + 1, y)] && sil[at(x, y - 1)] && sil[at(x, y + 1)])
        core[at(x, y)] = 1;
  const std::vector<uint8_t> near = dilate(core, W, H, 4);
  auto isCore = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && core[at(x, y)]; };

  const auto& offs = nearestFirst();
  for (int y = 0; y < H; ++y) {
    uint8_t* orow = out.Row(y);
    for (int x = 0; x < W; ++x) {
      Pixel res{};
      const size_t i = at(x, y);
      if (sil[i]) {
        // The rim touches the core along a row or column, so a square's corners stay untinted.
        // Scaling the team colour to p.a first leaves the pixel's alpha unchanged by the mix.
        const Pixel p = src(x, y);
        if (!core[i] && (isCore(x - 1, y) || isCore(x + 1, y) || isCore(x, y - 1) || isCore(x, y + 1)))
          res = mixPremul(p, scaledTo(colour, p.a), 0.35);
        else
          res = p;
      } else if (near[i]) {
        double v = 1e9;
        for (const auto& o : offs)
          if (isCore(x + o.dx, y + o.dy)) {
            v = o.dist;
            break;
          }
        // Measured from the core, which lies one pixel inside a straight edge: the first pixel
        // outside is at 2 (full glow), the next at 3 (outline alone), and at 4 both are 0.
        const double shade = std::clamp(4 - v, 0.0, 1.0);
        const double glow = std::clamp(3 - v, 0.0, 1.0);
        if (shade > 0) {
          // The outline goes over any faint picture pixel first, then the glow over both; swapping
          // them would darken the glow.
          const Pixel d = over({0, 0, 0, static_cast<uint8_t>(150 * shade)}, src(x, y));
          const int k = static_cast<int>(215 * glow);
          const Pixel g{clampByte(int64_t{colour.r * 4 / 5} * k / 255),
                        clampByte(int64_t{colour.g * 4 / 5} * k / 255),
                        clampByte(int64_t{colour.b * 4 / 5} * k / 255), static_cast<uint8_t>(k)};
          res = over(g, d);
        }
      }
      uint8_t* o = orow + static_cast<size_t>(x) * 4u;
      o[0] = res.r;
      o[1] = res.g;
      o[2] = res.b;
      o[3] = res.a;
    }
  }
  return out;
}

// ---- rings --------------------------------------------------------------------------------------

namespace {

// About the distance in pixels of (px, py) from the edge of the ellipse with radii (ax, ay),
// positive inside.
double edgeDistance(double px, double py, double ax, double ay) {
  // d is 1 on the ellipse; dividing 1 - d by the length of d's gradient turns it into pixels. This
  // is exact for a circle and close near the edge otherwise.
  const double d = std::hypot(px / ax, py / ay);
  // At the centre the gradient would be 0 / 0; a large positive value means well inside.
  if (d == 0) return std::max(ax, ay);
  return (1 - d) / (std::hypot(px / (ax * ax), py / (ay * ay)) / d);
}

}  // namespace

Image teamRingImage(int width, int height, Color colour) {
  width = std::max(width, 8);
  height = std::max(height, 6);
  Image out(width, height);
  const double rx = width / 2.0, ry = height / 2.0;
  // A height of 6 gives 3 - 3.5, below zero, so the floor keeps usable radii for edgeDistance to
  // divide by.
  const double ix = std::max(rx - 3.5, 1.0), iy = std::max(ry - 3.5, 1.0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double px = x + 0.5 - rx, py = y + 0.5 - ry;
      // Inside the outer ellipse times outside the inner one. Both ramps are one pixel wide and
      // give 0.5 right on the edge.
      const double cov = std::clamp(edgeDistance(px, py, rx, ry) + 0.5, 0.0, 1.0) *
                         std::clamp(0.5 - edgeDistance(px, py, ix, iy), 0.0, 1.0);
      if (!(cov > 0)) continue;
      const double a = std::min(cov, 1.0) * 230;
      out.Set(x, y,
              {clampByte(colour.r * a / 255), clampByte(colour.g * a / 255), clampByte(colour.b * a / 255),
               clampByte(a)});
    }
  return out;
}

namespace {

// Keyed by the colour rather than the owner, so a palette switch between matches shows rings in
// the colours now in force.
using ringKey = std::tuple<int, int, uint8_t, uint8_t, uint8_t, uint8_t>;
// The mutex guards the map; entries stay for good, one per size and colour asked for.
struct ringCache {
  std::mutex mu;
  std::map<ringKey, std::shared_ptr<const Image>> rings;
};

ringCache& teamRings() {
  // The start-up test expects this exact name at its place in the build order.
  static auto& c = draw::built<ringCache>("team-ring cache");
  return c;
}

}  // namespace

void prepareTeamRings() { (void)teamRings(); }

std::shared_ptr<const Image> teamRing(int width, int height, int owner) {
  ringCache& cache = teamRings();
  // Read once, so the key and the painted colour agree even if the set switches meanwhile.
  const Color c = PlayerColor(owner);
  std::scoped_lock lock(cache.mu);
  auto [it, fresh] = cache.rings.try_emplace(ringKey{width, height, c.r, c.g, c.b, c.a});
  // Painting under the lock means two tasks asking for one ring paint it once, and neither can see
  // the still empty pointer.
  if (fresh) it->second = std::make_shared<const Image>(teamRingImage(width, height, c));
  return it->second;
}

// ---- hit-point bars -------------------------------------------------------------------------------

bool hpBarVisible(bool selected, bool hovered, std::optional<double> lastHurt, double now) {
  if (selected || hovered) return true;
  // The comparison is strict: hurt at 10.0, the bar is gone at 11.5.
  return lastHurt.has_value() && now - *lastHurt < 1.5;
}

void paintHPBar(Image& pic, Color owner, double f) {
  if (!(f > 0)) f = 0;
  f = std::min(f, 1.0);
  // Each limit belongs to the lower colour: 0.3 is still low and 0.6 still middle.
  const Pixel fill = f <= 0.3 ? HPBarLow : (f <= 0.6 ? HPBarMiddle : HPBarHigh);
  const Pixel border = owner.a == 0 ? Pixel{} : scaledTo(owner, 235);
  const int W = pic.width, H = pic.height;
  // Rounding up leaves a barely living unit one column: f = 0.01 on a bar 12 wide fills 1 of 10.
  const int64_t n = static_cast<int64_t>(std::ceil(f * std::max(W - 2, 0)));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      Pixel p;
      // Tested first, so a bar under 3 pixels in either direction is all border.
      if (x == 0 || y == 0 || x == W - 1 || y == H - 1)
        p = border;
      else
        p = (x - 1 < n) ? fill : HPBarEmpty;
      pic.Set(pic.minX + x, pic.minY + y, p);
    }
}

}  // namespace corv::renderer
