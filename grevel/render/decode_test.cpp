#include "grevel/render/decode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>


namespace grevel::render {
namespace {

// 2 × 1 GIF: an opaque red pixel, then a pixel of the transparent index.
const std::vector<uint8_t> kGif = {
    'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen, 2-colour global table
    0xFF, 0, 0, 0, 0xFF, 0,                                // red, green
    0x21, 0xF9, 4, 1, 0, 0, 1, 0,                          // index 1 is transparent
    0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,                       // image descriptor
    2, 2, 0x44, 0x0A, 0,                                   // LZW: clear, 0, 1, end
    0x3B};

// 2 × 2 BMP, 24 bits, rows bottom-up and padded to 4 bytes, blue-green-red order.
const std::vector<uint8_t> kBmp = [] {
  std::vector<uint8_t> b = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                            40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                            16, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // bottom row: blue, white; top row: red, green
  const uint8_t rows[] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
  b.insert(b.end(), rows, rows + sizeof rows);
  return b;
}();

// 16 × 8 grey JPEG of two flat blocks: the left one 192, the right one 64 (DC terms only).
const std::vector<uint8_t> kJpeg = [] {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  j.insert(j.end(), 64, 1);  // quantisation table of ones
  const uint8_t rest[] = {
      0xFF, 0xC0, 0x00, 0x0B, 8, 0, 8, 0, 16, 1, 1, 0x11, 0,                       // frame
      0xFF, 0xC4, 0x00, 0x15, 0x00, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // DC table
      0x0A, 0x0B,                                                                  //
      0xFF, 0xC4, 0x00, 0x14, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // AC table
      0x00,                                                                        //
      0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0,                                // scan
      0x20, 0x02, 0xFF, 0x00, 0xDF,                                                // data
      0xFF, 0xD9};
  j.insert(j.end(), rest, rest + sizeof rest);
  return j;
}();

std::istringstream Stream(const std::vector<uint8_t>& bytes) {
  return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

TEST(DecodeTest, BuiltInFormatsDecodeToPremultipliedPixels) {
  struct Case {
    const char* ext;
    const std::vector<uint8_t>* bytes;
    int w, h;
    std::vector<std::pair<std::pair<int, int>, Pixel>> pixels;
  };
  const Case cases[] = {
      {".gif", &kGif, 2, 1, {{{0, 0}, {255, 0, 0, 255}}, {{1, 0}, {0, 0, 0, 0}}}},
      {".bmp", &kBmp, 2, 2,
       {{{0, 0}, {255, 0, 0, 255}}, {{1, 0}, {0, 255, 0, 255}}, {{0, 1}, {0, 0, 255, 255}},
        {{1, 1}, {255, 255, 255, 255}}}},
      {".jpg", &kJpeg, 16, 8, {{{0, 0}, {192, 192, 192, 255}}, {{15, 7}, {64, 64, 64, 255}}}},
      {".jpeg", &kJpeg, 16, 8, {{{3, 4}, {192, 192, 192, 255}}}},
  };
  for (const Case& c : cases) {
    auto decoder = DecoderFor(c.ext);
    ASSERT_TRUE(decoder.has_value()) << c.ext;
    auto in = Stream(*c.bytes);
    auto decoded = (*decoder)(in);
    ASSERT_TRUE(decoded.ok()) << c.ext << ": " << decoded.error().Message();
    Image img = ToImage(std::move(*decoded));
    EXPECT_EQ(img.width, c.w) << c.ext;
    EXPECT_EQ(img.height, c.h) << c.ext;
    for (const auto& [at, want] : c.pixels) {
      EXPECT_EQ(img.At(at.first, at.second), want) << c.ext << " " << at.first << "," << at.second;
    }

    auto cfgDecoder = CfgDecoderFor(c.ext);
    ASSERT_TRUE(cfgDecoder.has_value()) << c.ext;
    auto hin = Stream(*c.bytes);
    auto cfg = (*cfgDecoder)(hin);
    ASSERT_TRUE(cfg.ok()) << c.ext << ": " << cfg.error().Message();
    EXPECT_EQ(cfg->width, c.w) << c.ext;
    EXPECT_EQ(cfg->height, c.h) << c.ext;
  }
}

TEST(DecodeTest, TranslucentPixelsTakeTheSharedConversion) {
  DecodedImage d{2, 1, {255, 0, 0, 128, 200, 100, 1, 100}};
  Image img = ToImage(std::move(d));
  EXPECT_EQ(img.At(0, 0), Premultiply(Color{255, 0, 0, 128}));
  EXPECT_EQ(img.At(1, 0), (Pixel{78, 39, 0, 100}));
  EXPECT_EQ(img.stride, 8);
}

TEST(DecodeTest, BadInputFailsWithTheFormatsName) {
  struct Case {
    DecodeFunc fn;
    std::vector<uint8_t> bytes;
    std::string wantPrefix;
  };
  std::vector<uint8_t> cutGif(kGif.begin(), kGif.begin() + 20);
  std::vector<uint8_t> cutJpeg(kJpeg.begin(), kJpeg.begin() + 80);
  const Case cases[] = {
      {DecodePNG, kGif, "png: invalid format: not a png file"},
      {DecodeGIF, kBmp, "gif: invalid format"},
      {DecodeBMP, {}, "bmp: invalid format"},
      {DecodeGIF, cutGif, "gif: "},
      {DecodeJPEG, cutJpeg, "jpeg: "},
  };
  for (const Case& c : cases) {
    auto in = Stream(c.bytes);
    auto r = c.fn(in);
    ASSERT_FALSE(r.ok()) << c.wantPrefix;
    EXPECT_EQ(r.error().Message().rfind(c.wantPrefix, 0), 0u) << r.error().Message();
  }
  auto in = Stream(kGif);
  auto cfg = DecodePNGConfig(in);
  ASSERT_FALSE(cfg.ok());
}

TEST(DecodeTest, RegisteringKeepsTheFirstDecoder) {
  int calls = 0;
  RegisterDecoder(".png", [&](std::istream&) -> base::Result<DecodedImage> {
    ++calls;
    return DecodedImage{};
  });
  auto in = Stream(kGif);
  EXPECT_FALSE((*DecoderFor(".png"))(in).ok()) << "the built-in PNG decoder stays";
  RegisterDecoder(".test-only", [&](std::istream&) -> base::Result<DecodedImage> {
    ++calls;
    return DecodedImage{1, 1, {0, 0, 0, 0}};
  });
  auto in2 = Stream({});
  EXPECT_TRUE((*DecoderFor(".test-only"))(in2).ok());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(DecoderFor(".PNG").has_value());
  EXPECT_FALSE(DecoderFor(".txt").has_value());
}

}  // namespace
}  // namespace grevel::render
