// Pictures, through every decoder the game has: the format is picked by the file's signature, as
// a file's extension picks it in the game, and the bytes go through the header reader, the
// decoder, and the stb_image path that builds without libpng or libjpeg use. Nothing may crash
// or allocate past the picture budget; a picture that decodes has the size its header gave and
// one RGBA pixel for every place.
#include <sstream>

#include "base/png_write.h"
#include "grevel/render/decode.h"
#include "grevel/render/decode_checks.h"
#include "grevel/render/decode_stb.h"
#include "tools/fuzz/fuzz.h"

namespace {

using grevel::render::DecodedImage;
using grevel::render::ImageConfig;
using grevel::render::decodecheck::Format;

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A 24- or 32-bit BMP, rows bottom-up.
std::string Bmp(int w, int h, int bits) {
  const int rowBytes = ((w * bits / 8) + 3) & ~3;
  const uint32_t dataSize = static_cast<uint32_t>(rowBytes * h), fileSize = 54 + dataSize;
  std::string b = "BM";
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
  };
  u32(fileSize);
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<uint32_t>(w));
  u32(static_cast<uint32_t>(h));
  u16(1);
  u16(static_cast<uint16_t>(bits));
  u32(0);
  u32(dataSize);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      row.push_back(static_cast<char>(x * 40));
      row.push_back(static_cast<char>(y * 60));
      row.push_back(static_cast<char>(200));
      if (bits == 32) row.push_back(static_cast<char>(128 + x));
    }
    row.resize(static_cast<size_t>(rowBytes), '\0');
    b += row;
  }
  return b;
}

Format Sniff(const uint8_t* data, size_t size) {
  for (Format f : {Format::PNG, Format::JPEG, Format::GIF}) {
    if (grevel::render::decodecheck::HasSignature(f, data, size)) return f;
  }
  return Format::BMP;
}

void CheckPicture(const DecodedImage& d) {
  using grevel::render::decodecheck::kMaxPixels;
  using grevel::render::decodecheck::kMaxSide;
  corv::fuzz::Check(d.width > 0 && d.height > 0 && d.width <= kMaxSide && d.height <= kMaxSide &&
                        int64_t{d.width} * d.height <= kMaxPixels,
                    "a decoded picture outside the budget");
  corv::fuzz::Check(d.rgba.size() == size_t(d.width) * size_t(d.height) * 4,
                    "pixels do not fill the picture");
}

}  // namespace

std::vector<corv::fuzz::Seed> corv::fuzz::Seeds() {
  std::vector<Seed> seeds;
  // A small sprite-like picture: a disc with soft edges on transparency.
  const int w = 24, h = 16;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      const int dx = x - w / 2, dy = y - h / 2, d2 = dx * dx + dy * dy;
      p[0] = static_cast<uint8_t>(x * 10);
      p[1] = static_cast<uint8_t>(y * 15);
      p[2] = 90;
      p[3] = d2 < 36 ? 255 : d2 < 64 ? 120 : 0;
    }
  }
  auto png = base::EncodePNG(w, h, px.data());
  Check(png.ok(), "EncodePNG failed");
  seeds.push_back({"sprite.png", *png});
  seeds.push_back({"pixel.png", *base::EncodePNG(1, 1, px.data() + 4 * (8 * w + 12))});
  seeds.push_back({"bmp24.bmp", Bmp(5, 3, 24)});
  seeds.push_back({"bmp32.bmp", Bmp(4, 4, 32)});
  // 2 × 1 GIF: an opaque red pixel, then one of the transparent index.
  seeds.push_back(
      {"two-pixels.gif", Bytes({'G', 'I', 'F',  '8', '9',  'a',  2, 0, 1, 0,    0x80, 0, 0,    0xFF, 0,
                                0,   0,   0xFF, 0,   0x21, 0xF9, 4, 1, 0, 0,    1,    0, 0x2C, 0,    0,
                                0,   0,   2,    0,   1,    0,    0, 2, 2, 0x44, 0x0A, 0, 0x3B})});
  // 16 × 8 grey baseline JPEG of two flat blocks.
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  j.insert(j.end(), 64, 1);
  const uint8_t rest[] = {
      0xFF, 0xC0, 0x00, 0x0B, 8,    0, 8, 0,    16, 1,  1, 0x11, 0,    0xFF, 0xC4, 0x00, 0x15, 0x00, 0,
      2,    0,    0,    0,    0,    0, 0, 0,    0,  0,  0, 0,    0,    0,    0,    0x0A, 0x0B, 0xFF, 0xC4,
      0x00, 0x14, 0x10, 1,    0,    0, 0, 0,    0,  0,  0, 0,    0,    0,    0,    0,    0,    0,    0,
      0x00, 0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0,  63, 0, 0x20, 0x02, 0xFF, 0x00, 0xDF, 0xFF, 0xD9};
  j.insert(j.end(), rest, rest + sizeof rest);
  seeds.push_back({"grey-blocks.jpg", Bytes(j)});
  for (const Seed& s : seeds) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.Bytes.data());
    const Format f = Sniff(p, s.Bytes.size());
    std::istringstream in(s.Bytes);
    auto d = (*grevel::render::DecoderFor(f == Format::PNG    ? ".png"
                                          : f == Format::JPEG ? ".jpg"
                                          : f == Format::GIF  ? ".gif"
                                                              : ".bmp"))(in);
    Check(d.ok(), s.Name + " does not decode: " + (d.ok() ? "" : d.error().Message()));
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace grevel::render;
  using corv::fuzz::Check;
  const Format f = Sniff(data, size);
  const std::string bytes(corv::fuzz::Text(data, size));
  const char* ext = f == Format::PNG    ? ".png"
                    : f == Format::JPEG ? ".jpg"
                    : f == Format::GIF  ? ".gif"
                                        : ".bmp";

  std::istringstream headerIn(bytes);
  base::Result<ImageConfig> cfg = (*CfgDecoderFor(ext))(headerIn);
  std::istringstream in(bytes);
  base::Result<DecodedImage> img = (*DecoderFor(ext))(in);
  const std::string prefix = std::string(decodecheck::Name(f)) + ": ";
  if (!img.ok()) {
    Check(corv::fuzz::StartsWith(img.error().Message(), prefix), img.error().Message());
  } else {
    CheckPicture(*img);
    Check(cfg.ok(), "a picture decodes but its header does not read");
    Check(cfg->width == img->width && cfg->height == img->height,
          "the header and the picture disagree on the size");
  }
  // The path of builds without libpng or libjpeg (for GIF and BMP, the same one again), for
  // pictures of up to a million pixels: a larger one within the budget has been decoded once
  // already, and a second pass only slows the search.
  const bool small = img.ok() ? int64_t{img->width} * img->height <= (1 << 20)
                              : !cfg.ok() || int64_t{cfg->width} * cfg->height <= (1 << 20);
  if ((f == Format::PNG || f == Format::JPEG) && small) {
    auto viaStb = StbDecode(f, bytes);
    if (viaStb.ok()) CheckPicture(*viaStb);
  }
  return 0;
}
