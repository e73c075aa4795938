// Font files: any bytes parse or fail with "parse font: ...", never crash; a font that parses
// makes a font that measures and draws text.
#include <algorithm>
#include <cstring>

#include "grevel/render/font.h"
#include "grevel/render/font_parse.h"
#include "grevel/render/image.h"
#include "tools/fuzz/fuzz.h"

namespace {

// A small TrueType file of our own: glyph 0 empty, then a square for 'A' and a triangle for 'B'.
class TrueTypeWriter {
 public:
  // Each table is built as its own string and the file is put together last, since the directory
  // needs their sizes, offsets and checksums. The glyph count 3 recurs in hhea, hmtx and maxp, and
  // loca has one entry more; they have to change together.
  std::string Build() {
    const std::string square = Glyph({{100, 0}, {500, 0}, {500, 700}, {100, 700}});
    const std::string triangle = Glyph({{50, 0}, {550, 0}, {300, 700}});
    const std::string glyf = square + triangle;
    std::string loca;
    // Short loca entries are byte offsets halved, and glyph g lies between entries g and g + 1: 0,
    // 0, 17, 32 make glyph 0 empty, the square 34 bytes and the triangle 30.
    U16(loca, 0);
    U16(loca, 0);
    U16(loca, static_cast<uint16_t>(square.size() / 2));
    U16(loca, static_cast<uint16_t>(glyf.size() / 2));

    std::string head;
    U32(head, 0x00010000);
    U32(head, 0x00010000);
    U32(head, 0);
    U32(head, 0x5F0F3CF5);
    U16(head, 0x000B);
    U16(head, 1000);        // units per em
    head.append(16, '\0');  // created, modified
    for (int v : {0, 0, 600, 700}) U16(head, static_cast<uint16_t>(v));
    U16(head, 0);  // mac style
    U16(head, 8);  // lowest readable size
    U16(head, 2);  // direction hint
    U16(head, 0);  // short loca offsets
    U16(head, 0);

    std::string hhea;
    U32(hhea, 0x00010000);
    for (int v : {800, -200, 0, 600, 50, 50, 550, 1, 0, 0, 0, 0, 0, 0, 0})
      U16(hhea, static_cast<uint16_t>(v));
    U16(hhea, 3);  // metrics for every glyph

    std::string hmtx;
    for (int i = 0; i < 3; ++i) {
      U16(hmtx, 600);
      U16(hmtx, 50);
    }

    std::string maxp;
    U32(maxp, 0x00010000);
    for (int v : {3, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}) U16(maxp, static_cast<uint16_t>(v));

    // cmap: one Windows Unicode format-4 table mapping 'A' to 1 and 'B' to 2.
    std::string sub;
    const uint16_t ends[] = {0x41, 0x42, 0xFFFF}, starts[] = {0x41, 0x42, 0xFFFF};
    // Deltas add modulo 65536: 0x41 + (1 - 0x41) gives glyph 1, and the closing segment takes
    // 0xFFFF + 1 to 0, the missing glyph.
    const uint16_t deltas[] = {static_cast<uint16_t>(1 - 0x41), static_cast<uint16_t>(2 - 0x42), 1};
    U16(sub, 4);
    // The subtable's length in bytes: 16 fixed, then four arrays of three 16-bit values.
    U16(sub, 16 + 8 * 3);
    U16(sub, 0);
    U16(sub, 6);
    U16(sub, 4);
    U16(sub, 1);
    U16(sub, 2);
    for (uint16_t v : ends) U16(sub, v);
    U16(sub, 0);
    for (uint16_t v : starts) U16(sub, v);
    for (uint16_t v : deltas) U16(sub, v);
    for (int i = 0; i < 3; ++i) U16(sub, 0);
    std::string cmap;
    U16(cmap, 0);
    U16(cmap, 1);
    U16(cmap, 3);
    U16(cmap, 1);
    // The subtable starts after the 4-byte cmap header and one 8-byte encoding record.
    U32(cmap, 12);
    cmap += sub;

    std::string name;
    // The explicit length keeps the zero bytes; without it the string would end at the first one.
    // Each pair is one big-endian UTF-16 unit.
    const std::string family = std::string("\0F\0u\0z\0z", 8);
    U16(name, 0);
    U16(name, 1);
    U16(name, 6 + 12);
    for (int v : {3, 1, 0x409, 1}) U16(name, static_cast<uint16_t>(v));
    U16(name, static_cast<uint16_t>(family.size()));
    U16(name, 0);
    name += family;

    std::string post;
    U32(post, 0x00030000);
    post.append(28, '\0');

    // Readers may search the directory by tag, so the rows stay in ascending tag order.
    const std::pair<const char*, std::string*> tables[] = {
        {"cmap", &cmap}, {"glyf", const_cast<std::string*>(&glyf)},
        {"head", &head}, {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca},
        {"maxp", &maxp}, {"name", &name},
        {"post", &post}};
    const uint16_t n = 9;
    std::string out;
    U32(out, 0x00010000);
    U16(out, n);
    U16(out, 128);  // search range: 8 × 16
    U16(out, 3);
    U16(out, static_cast<uint16_t>(n * 16 - 128));
    // Bodies start at 12 + 144 = 156, a multiple of four, and each is padded to four, so every
    // table starts aligned. The directory records the unpadded size.
    size_t offset = 12 + 16u * n;
    std::string body;
    for (const auto& [tag, data] : tables) {
      out.append(tag, 4);
      U32(out, Checksum(*data));
      U32(out, static_cast<uint32_t>(offset + body.size()));
      U32(out, static_cast<uint32_t>(data->size()));
      body += *data;
      while (body.size() % 4 != 0) body.push_back('\0');
    }
    return out + body;
  }

 private:
  static void U16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xFF));
  }
  static void U32(std::string& s, uint32_t v) {
    U16(s, static_cast<uint16_t>(v >> 16));
    U16(s, static_cast<uint16_t>(v & 0xFFFF));
  }
  static uint32_t Checksum(const std::string& s) {
    uint32_t sum = 0;
    for (size_t i = 0; i < s.size(); i += 4) {
      uint32_t w = 0;
      // Bytes past the end count as zero, just like the padding: the bytes 1 2 3 4 5 sum to
      // 0x01020304 + 0x05000000 = 0x06020304.
      for (size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < s.size() ? static_cast<uint8_t>(s[i + k]) : 0);
      sum += w;
    }
    return sum;
  }
  // One closed contour of on-curve points, coordinates as 16-bit deltas.
  static std::string Glyph(std::initializer_list<std::pair<int, int>> pts) {
    std::string g;
    int minX = 1 << 20, minY = 1 << 20, maxX = -(1 << 20), maxY = -(1 << 20);
    for (auto [x, y] : pts) {
      minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
    U16(g, 1);
    for (int v : {minX, minY, maxX, maxY}) U16(g, static_cast<uint16_t>(v));
    U16(g, static_cast<uint16_t>(pts.size() - 1));
    U16(g, 0);  // no instructions
    g.append(pts.size(), '\x01');
    int last = 0;
    // Each coordinate is stored as the step from the point before, starting from 0: the square's x
    // values 100, 500, 500, 100 become 100, 400, 0, -400.
    for (auto [x, y] : pts) U16(g, static_cast<uint16_t>(x - last)), last = x;
    last = 0;
    for (auto [x, y] : pts) U16(g, static_cast<uint16_t>(y - last)), last = y;
    // Halved loca offsets need even lengths: the triangle's 14 + 3 + 12 = 29 bytes become 30.
    if (g.size() % 2 != 0) g.push_back('\0');
    return g;
  }
};

}  // namespace

std::vector<corv::fuzz::Seed> corv::fuzz::Seeds() {
  std::string ttf = TrueTypeWriter().Build();
  auto parsed = grevel::render::ParseFont(ttf);
  // A mistake in the writer shows up here, before the search starts from a file that the parser
  // rejects at once.
  Check(parsed.ok(), "the seed font does not parse: " + (parsed.ok() ? "" : parsed.error().Message()));
  Check(parsed->glyphs == 3 && parsed->family == "Fuzz", "the seed font lost its glyphs or its name");
  return {{"square-and-triangle.ttf", std::move(ttf)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace grevel::render;
  using corv::fuzz::Check;
  const std::string bytes(corv::fuzz::Text(data, size));
  auto parsed = ParseFont(bytes);
  if (!parsed.ok()) {
    Check(corv::fuzz::StartsWith(parsed.error().Message(), "parse font: "), parsed.error().Message());
    return 0;
  }
  FontGenerator gen;
  gen.RawFile = bytes;  // outlives the font: the font is dropped before this returns
  gen.Size = 12;
  gen.Color = UniformColor(Color{255, 255, 255, 255});
  auto font = gen.Generate();
  if (!font.ok()) return 0;
  // The strings mix 'A' and 'B' with a space, other letters and two- and three-byte UTF-8
  // characters. The seed font maps none of those others, so the missing-glyph path runs too.
  Image img(40, 20);
  (*font)->MeasureString("ABA Zx\xC3\xA4");
  (*font)->DrawString(img, 0, 0, "AB");
  (*font)->DrawString(img, 4 * 64, 14 * 64, "BAB \xE2\x82\xAC");
  return 0;
}
