/*
 * Runs the picture decoders end to end on small byte arrays built in memory and on a few files
 * read from disk, and checks pixels, sizes and exact error texts. Bytes go through a fresh string
 * stream into a decode function, its header-only twin, or straight into StbDecode. Comparing the
 * last with the public decoders holds the library-backed paths to the same answers as the
 * stb_image one. The fixtures are shared constants, so a test that damages one works on its own
 * copy. Tests that need libpng itself are built only with GREVEL_HAVE_LIBPNG.
 */
#include "grevel/render/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "base/png_write.h"
#include "grevel/render/decode_checks.h"
#include "grevel/render/decode_stb.h"

#if GREVEL_HAVE_LIBPNG
#include <png.h>
#endif

namespace grevel::render {
namespace {

// 2 × 1 GIF: an opaque red pixel, then a pixel of the transparent index.
const std::vector<uint8_t> kGif = {'G',  'I',  'F',  '8',  '9',  'a', 2, 0, 1, 0,
                                   0x80, 0,    0,                            // screen, 2-colour global table
                                   0xFF, 0,    0,    0,    0xFF, 0,          // red, green
                                   0x21, 0xF9, 4,    1,    0,    0,   1, 0,  // index 1 is transparent
                                   0x2C, 0,    0,    0,    0,    2,   0, 1, 0, 0,  // image descriptor
                                   2,    2,    0x44, 0x0A, 0,                      // LZW: clear, 0, 1, end
                                   0x3B};

// 2 × 2 BMP, 24 bits, rows bottom-up and padded to 4 bytes, blue-green-red order.
const std::vector<uint8_t> kBmp = [] {
  // The size field, 70, is 14 bytes of file header, 40 of info header and 16 of pixels; the pixel
  // offset, 54, is the two headers together. A row is 2 × 3 = 6 bytes of colour and 2 of padding,
  // so two rows make the 16. Changing the picture's size means changing all of these.
  std::vector<uint8_t> b = {'B', 'M', 70, 0, 0,    0,    0, 0, 0,    0,    54, 0, 0, 0,  // file header
                            40,  0,   0,  0, 2,    0,    0, 0, 2,    0,    0,  0, 1, 0, 24, 0, 0, 0, 0, 0,
                            16,  0,   0,  0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0};
  // bottom row: blue, white; top row: red, green
  const uint8_t rows[] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
  b.insert(b.end(), rows, rows + sizeof rows);
  return b;
}();

// 16 × 8 grey JPEG of two flat blocks: the left one 192, the right one 64 (DC terms only).
const std::vector<uint8_t> kJpeg = [] {
  // The DQT length 0x43 is 67: 2 for the length itself, 1 for the table's number and precision,
  // and 64 entries.
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  j.insert(j.end(), 64, 1);  // quantisation table of ones
  // With a quantiser of 1, a flat block's DC value is 8 × (grey − 128): 512 for 192 and −512 for
  // 64, stored as the differences 512 and −1024. The DC table gives code 00 to 10-bit values and
  // 01 to 11-bit ones; the AC table's only code, 0, ends a block. So the data reads 00 1000000000
  // 0, then 01 01111111111 0, then five 1 bits of padding. The 0x00 after 0xFF is byte stuffing
  // and not part of the picture.
  const uint8_t rest[] = {
      0xFF, 0xC0, 0x00, 0x0B, 8,    0, 8,    0, 16, 1, 1, 0x11, 0,                          // frame
      0xFF, 0xC4, 0x00, 0x15, 0x00, 0, 2,    0, 0,  0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0,  // DC table
      0x0A, 0x0B,                                                                           //
      0xFF, 0xC4, 0x00, 0x14, 0x10, 1, 0,    0, 0,  0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0,  // AC table
      0x00,                                                                                 //
      0xFF, 0xDA, 0x00, 0x08, 1,    1, 0x00, 0, 63, 0,                                      // scan
      0x20, 0x02, 0xFF, 0x00, 0xDF,                                                         // data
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
  // The GIF's second pixel has green in the colour table, yet must come out as zero in all four
  // channels, since premultiplying by alpha 0 leaves no colour. The BMP cases cover the row flip:
  // red, at the top left, sits in the second stored row. The JPEG bytes appear twice to show that
  // both extensions find a decoder.
  const Case cases[] = {
      {".gif", &kGif, 2, 1, {{{0, 0}, {255, 0, 0, 255}}, {{1, 0}, {0, 0, 0, 0}}}},
      {".bmp",
       &kBmp,
       2,
       2,
       {{{0, 0}, {255, 0, 0, 255}},
        {{1, 0}, {0, 255, 0, 255}},
        {{0, 1}, {0, 0, 255, 255}},
        {{1, 1}, {255, 255, 255, 255}}}},
      {".jpg", &kJpeg, 16, 8, {{{0, 0}, {192, 192, 192, 255}}, {{15, 7}, {64, 64, 64, 255}}}},
      {".jpeg", &kJpeg, 16, 8, {{{3, 4}, {192, 192, 192, 255}}}},
  };
  for (const Case& c : cases) {
    auto decoder = DecoderFor(c.ext);
    // The optional is dereferenced below, so a missing registration has to stop the test here.
    ASSERT_TRUE(decoder.has_value()) << c.ext;
    auto in = Stream(*c.bytes);
    auto decoded = (*decoder)(in);
    ASSERT_TRUE(decoded.ok()) << c.ext << ": " << decoded.error().Message();
    // This moves the pixels out of decoded, so later checks look at img only.
    Image img = ToImage(std::move(*decoded));
    EXPECT_EQ(img.width, c.w) << c.ext;
    EXPECT_EQ(img.height, c.h) << c.ext;
    for (const auto& [at, want] : c.pixels) {
      EXPECT_EQ(img.At(at.first, at.second), want) << c.ext << " " << at.first << "," << at.second;
    }

    auto cfgDecoder = CfgDecoderFor(c.ext);
    ASSERT_TRUE(cfgDecoder.has_value()) << c.ext;
    // The first stream has been read to its end by the full decode; the header decoder needs one
    // that starts at the signature.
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
  // Each colour is scaled by alpha / 255: 200 × 100 / 255 is 78.4, 100 × 100 / 255 is 39.2 and 1 ×
  // 100 / 255 is 0.4, giving 78, 39 and 0.
  EXPECT_EQ(img.At(1, 0), (Pixel{78, 39, 0, 100}));
  // The stride counts bytes: 2 pixels × 4, with no padding between rows.
  EXPECT_EQ(img.stride, 8);
}

TEST(DecodeTest, BadInputFailsWithTheFormatsName) {
  struct Case {
    DecodeFunc fn;
    std::vector<uint8_t> bytes;
    std::string wantPrefix;
  };
  // The first 20 bytes hold the 13-byte screen header, the 6-byte colour table and the 0x21 that
  // opens the extension. Signature and size therefore pass, and the failure has to come from the
  // decoding itself.
  std::vector<uint8_t> cutGif(kGif.begin(), kGif.begin() + 20);
  // SOI and DQT take 71 bytes and the frame segment the next 13, so a cut at 80 falls inside the
  // frame header.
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
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the prefix. Where the rest of the wording comes from the decoding library, only the
    // format's name is pinned.
    EXPECT_EQ(r.error().Message().rfind(c.wantPrefix, 0), 0u) << r.error().Message();
  }
  auto in = Stream(kGif);
  auto cfg = DecodePNGConfig(in);
  ASSERT_FALSE(cfg.ok());
}

TEST(DecodeTest, RegisteringKeepsTheFirstDecoder) {
  int calls = 0;
  // This decoder would succeed on any input, so the failure expected below proves that the earlier
  // registration was kept; calls stays 0 for the same reason.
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
  // The one call is that of the .test-only decoder.
  EXPECT_EQ(calls, 1);
  // Lookup is by exact, lower-case extension: a caller holding ".PNG" must lower it first. An
  // unknown extension gives an empty optional.
  EXPECT_FALSE(DecoderFor(".PNG").has_value());
  EXPECT_FALSE(DecoderFor(".txt").has_value());
}

std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The ASSERT macros return without a value and so cannot be used in a function that returns a
  // string. A file that won't open is recorded as a failure here and then read as empty.
  EXPECT_TRUE(in) << path;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

base::Result<DecodedImage> DecodeBytes(DecodeFunc fn, const std::string& bytes) {
  std::istringstream in(bytes);
  return fn(in);
}

base::Result<ImageConfig> HeaderOf(ConfigFunc fn, const std::string& bytes) {
  std::istringstream in(bytes);
  return fn(in);
}

// The damaged files that once crashed, overran or exhausted the decoders (kept in the image
// fuzz target's regression folder), each with the error it gives now.
TEST(DecodeTest, KeptReproducersGiveCleanErrors) {
  const std::string dir = CORV_IMAGE_REGRESSION_DIR;
  struct Case {
    const char* file;
    DecodeFunc fn;
    ConfigFunc header;
    const char* want;
  };
  // The undefined table comes to light only at a scan, and the header walk stops at the frame
  // header before that; hence the nullptr, which skips the header check. The DHT case does have a
  // header decoder, because its bad table is met before the frame header.
  const Case cases[] = {
      {"gif-35-bytes-16384x16384.gif", DecodeGIF, DecodeGIFConfig,
       "gif: picture too large: 16384 × 16384 (at most 8192 a side and 16777216 pixels)"},
      {"gif-zero-width.gif", DecodeGIF, DecodeGIFConfig, "gif: empty picture"},
      {"jpeg-dht-counts-over-256.jpg", DecodeJPEG, DecodeJPEGConfig, "jpeg: bad DHT header"},
      {"jpeg-huff-decode-global-overflow.jpg", DecodeJPEG, nullptr, "jpeg: undefined Huffman table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadFile(dir + "/" + c.file);
    auto d = DecodeBytes(c.fn, bytes);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().Message(), c.want);
    if (c.header) {
      auto h = HeaderOf(c.header, bytes);
      ASSERT_FALSE(h.ok());
      EXPECT_EQ(h.error().Message(), c.want);
    }
    // The stb_image path of builds without libpng or libjpeg gives the same answers.
    const auto f = c.fn.target<base::Result<DecodedImage> (*)(std::istream&)>();
    // target gives null when the std::function holds anything but a plain function pointer of this
    // type, such as a lambda; the next line dereferences it.
    ASSERT_NE(f, nullptr);
    // Whatever isn't DecodeGIF is taken for JPEG, so a reproducer of another format needs this
    // choice extended.
    const decodecheck::Format fmt = *f == DecodeGIF ? decodecheck::Format::GIF : decodecheck::Format::JPEG;
    auto viaStb = StbDecode(fmt, bytes);
    ASSERT_FALSE(viaStb.ok());
    EXPECT_EQ(viaStb.error().Message(), c.want);
  }
}

// Headers that ask for sizes at the edges of the budget: 8192 a side and 2^24 pixels are
// allowed, one more is refused before anything is allocated, and nothing is empty.
TEST(DecodeTest, PixelBudgetEdges) {
  // These write integers byte by byte in the order a format wants: 8193 is 0x2001, so le16 gives
  // 01 20 and be32 gives 00 00 20 01.
  auto le16 = [](int v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
  auto be16 = [](int v) { return std::string{char((v >> 8) & 0xFF), char(v & 0xFF)}; };
  auto be32 = [&](int v) { return be16(v >> 16) + be16(v & 0xFFFF); };
  auto le32 = [&](int v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  // Flags of 0 mean no colour table, and the trailer follows at once, so the file has a screen
  // size but no image. Literals containing zero bytes need the explicit length, or the string
  // would end at the first zero.
  auto gif = [&](int w, int h) {
    return "GIF89a" + le16(w) + le16(h) + std::string("\x00\x00\x00", 3) + ";";
  };
  // Exactly the 54 bytes of the two headers, with no rows behind them.
  auto bmp = [&](int w, int h) {
    return "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(w) + le32(h) + le16(1) + le16(24) +
           std::string(24, '\0');
  };
  // The IHDR checksum is written as 0 and not computed. The size check reads only the first 26
  // bytes, which end with depth and colour type, so it never gets as far as the checksum.
  auto png = [&](int w, int h) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) +
           std::string("\x08\x06\x00\x00\x00", 5) + be32(0);
  };
  // A frame header stores height before width. Its length of 11 covers itself, the precision, both
  // sides, the component count and 3 bytes for the single component; no scan follows.
  auto jpeg = [&](int w, int h) {
    return std::string("\xFF\xD8\xFF\xC0", 4) + be16(11) + "\x08" + be16(h) + be16(w) +
           std::string("\x01\x01\x11\x00", 4) + "\xFF\xD9";
  };
  struct Sizes {
    int w, h;
    const char* refusal;  // empty: allowed
  };
  // 8192 × 2048 is exactly 2^24. 8192 × 2049 keeps both sides within the limit and fails on the
  // pixel count alone, while 8193 × 1 has few pixels and fails on the side alone, so each limit is
  // tested without help from the other.
  const Sizes sizes[] = {
      {8192, 2048, ""},
      {2048, 8192, ""},
      {8192, 1, ""},
      {8192, 2049, "picture too large: 8192 × 2049 (at most 8192 a side and 16777216 pixels)"},
      {8193, 1, "picture too large: 8193 × 1 (at most 8192 a side and 16777216 pixels)"},
      {1, 8193, "picture too large: 1 × 8193 (at most 8192 a side and 16777216 pixels)"},
      {0, 5, "empty picture"},
      {5, 0, "empty picture"},
  };
  struct Fmt {
    const char* name;
    std::function<std::string(int, int)> make;
    DecodeFunc fn;
    ConfigFunc header;
    decodecheck::Format stb;
  };
  const Fmt fmts[] = {
      {"gif", gif, DecodeGIF, DecodeGIFConfig, decodecheck::Format::GIF},
      {"bmp", bmp, DecodeBMP, DecodeBMPConfig, decodecheck::Format::BMP},
      {"png", png, DecodePNG, DecodePNGConfig, decodecheck::Format::PNG},
      {"jpeg", jpeg, DecodeJPEG, DecodeJPEGConfig, decodecheck::Format::JPEG},
  };
  for (const Fmt& f : fmts) {
    for (const Sizes& s : sizes) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
      const std::string bytes = f.make(s.w, s.h);
      auto h = HeaderOf(f.header, bytes);
      const std::string refusal = s.refusal[0] ? std::string(f.name) + ": " + s.refusal : "";
      // An allowed size must pass the header decoder, while the full decode must still fail, for
      // lack of pixels. The two searches below make sure that this failure isn't a size refusal
      // under another guise.
      if (refusal.empty()) {
        ASSERT_TRUE(h.ok()) << h.error().Message();
        EXPECT_EQ(h->width, s.w);
        EXPECT_EQ(h->height, s.h);
        auto d = DecodeBytes(f.fn, bytes);
        ASSERT_FALSE(d.ok()) << "a header alone has no pixels";
        EXPECT_EQ(d.error().Message().find("too large"), std::string::npos) << d.error().Message();
        EXPECT_EQ(d.error().Message().find("empty"), std::string::npos) << d.error().Message();
      } else {
        // The full decoder, the stb_image path and the header decoder must all refuse with the
        // same text.
        auto d = DecodeBytes(f.fn, bytes);
        auto viaStb = StbDecode(f.stb, bytes);
        ASSERT_FALSE(d.ok());
        ASSERT_FALSE(viaStb.ok());
        ASSERT_FALSE(h.ok());
        EXPECT_EQ(h.error().Message(), refusal);
        EXPECT_EQ(d.error().Message(), refusal);
        EXPECT_EQ(viaStb.error().Message(), refusal);
      }
    }
  }
  // A whole picture exactly 8192 wide decodes.
  std::vector<uint8_t> row(8192 * 4 * 2, 200);
  auto wide = base::EncodePNG(8192, 2, row.data());
  ASSERT_TRUE(wide.ok());
  auto d = DecodeBytes(DecodePNG, *wide);
  ASSERT_TRUE(d.ok()) << d.error().Message();
  EXPECT_EQ(d->width, 8192);
}

TEST(DecodeTest, DamagedHuffmanTablesAreRefusedBeforeDecoding) {
  // kJpeg's segments: SOI, DQT (69 bytes), SOF (13), DHT DC (23), DHT AC (22), SOS, data, EOI.
  const size_t dht = 2 + 69 + 13;
  // dht is 84, the offset of the DC table's 0xFF. From there the marker and length take 4 bytes,
  // the class and slot byte is at +4, the 16 code counts at +5 to +20 and the two symbols at +21.
  std::string tooMany = Str(kJpeg);
  for (int i = 0; i < 16; ++i) tooMany[dht + 5 + i] = char(0xFF);  // 4080 codes in a 2-byte table
  std::string noAC = Str(kJpeg);
  // Takes out the whole AC table segment, 22 bytes, and leaves the rest well formed; the scan
  // still names AC table 0, which nothing defines any more.
  noAC.erase(dht + 23, 22);
  std::string badSlot = Str(kJpeg);
  badSlot[dht + 4] = 0x05;  // DC table slot 5
  struct Case {
    const char* name;
    std::string bytes;
    const char* want;
  };
  const Case cases[] = {
      {"counts over 256", tooMany, "jpeg: bad DHT header"},
      {"slot out of range", badSlot, "jpeg: bad DHT header"},
      {"scan names an undefined table", noAC, "jpeg: undefined Huffman table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = DecodeBytes(DecodeJPEG, c.bytes);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().Message(), c.want);
    auto viaStb = StbDecode(decodecheck::Format::JPEG, c.bytes);
    ASSERT_FALSE(viaStb.ok());
    EXPECT_EQ(viaStb.error().Message(), c.want);
  }
}

#if GREVEL_HAVE_LIBPNG
// A PNG of any kind libpng writes: depth, colour type, interlacing, palette and tRNS.
struct PngSpec {
  // The specs below fill these fields by position, so their order matters. An empty palette or
  // paletteAlpha leaves its chunk out; key is an optional because a key of all zeros would be a
  // valid one.
  const char* name;
  int w, h, depth, colorType;
  bool interlaced = false;
  std::vector<png_color> palette = {};
  std::vector<png_byte> paletteAlpha = {};  // tRNS of a palette picture
  std::optional<png_color_16> key = {};     // tRNS of a grey or RGB picture
};

extern "C" void WriteToString(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// Given no flush function, libpng falls back on its own, which takes the io pointer for a FILE*;
// here that pointer is a std::string.
extern "C" void NoFlush(png_structp) {}

std::string WritePngOf(const PngSpec& s) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, WriteToString, NoFlush);
  // Header, palette and transparency must all be set before png_write_info, which writes these
  // chunks out.
  png_set_IHDR(png, info, s.w, s.h, s.depth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.paletteAlpha.empty()) {
    png_set_tRNS(png, info, s.paletteAlpha.data(), int(s.paletteAlpha.size()), nullptr);
  }
  if (s.key) png_set_tRNS(png, info, nullptr, 0, &*s.key);
  png_write_info(png, info);
  const int channels = s.colorType == PNG_COLOR_TYPE_GRAY         ? 1
                       : s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : s.colorType == PNG_COLOR_TYPE_RGB        ? 3
                       : s.colorType == PNG_COLOR_TYPE_PALETTE    ? 1
                                                                  : 4;
  // Rounds the row's bits up to whole bytes: 21 pixels of 1 bit give (21 + 7) / 8 = 3.
  const size_t rowBytes = (size_t(s.w) * channels * s.depth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(s.h, std::vector<png_byte>(rowBytes));
  uint32_t seed = 12345;
  for (auto& r : rows) {
    for (auto& b : r) {
      // A fixed seed and wrapping 32-bit arithmetic give the same noise on each run. The byte is
      // taken from bits 16 to 23, as the low bits of such a generator repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      b = static_cast<png_byte>(seed >> 16);
    }
  }
  // Some samples equal to the colour key, so the key shows.
  if (s.key && s.depth == 8) {
    for (int x = 0; x < s.w; x += 3) {
      if (channels == 1) rows[0][x] = png_byte(s.key->gray);
      if (channels == 3) {
        rows[0][3 * x] = png_byte(s.key->red), rows[0][3 * x + 1] = png_byte(s.key->green),
                    rows[0][3 * x + 2] = png_byte(s.key->blue);
      }
    }
  }
  // PNG stores 16-bit samples high byte first, so red 0x1234 becomes 12 34, and a pixel takes 6
  // bytes. The key goes into every third pixel of the second row, so a picture keyed this way
  // needs at least two rows.
  if (s.key && s.depth == 16 && channels == 3) {
    for (int x = 0; x < s.w; x += 3) {
      png_byte* p = &rows[1][6 * x];
      p[0] = png_byte(s.key->red >> 8), p[1] = png_byte(s.key->red), p[2] = png_byte(s.key->green >> 8);
      p[3] = png_byte(s.key->green), p[4] = png_byte(s.key->blue >> 8), p[5] = png_byte(s.key->blue);
    }
  }
  // Random bytes could name colours past the end of the palette, for which two decoders need not
  // agree. Each byte is rebuilt from indices reduced to the palette's size: at depth 4 with 16
  // colours, 0xA7 gives 167 % 16 = 7, then 83 % 16 = 3, packed as 0x73.
  if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
    for (auto& r : rows) {
      for (auto& b : r) {
        const int perByte = 8 / s.depth, mask = (1 << s.depth) - 1;
        png_byte v = 0;
        for (int k = 0; k < perByte; ++k)
          v = png_byte((v << s.depth) | ((b >> k) % std::min<int>(mask + 1, int(s.palette.size()))));
        b = v;
      }
    }
  }
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(r.data());
  // Also handles interlacing: for Adam7 it makes the seven passes over these same rows, so the
  // pointers must stay valid until it returns.
  png_write_image(png, ptrs.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng gives exactly the bytes the stb_image path gave, on the game's own pictures (written
// by our PNG writer, and the committed golden) and on every other kind of PNG.
TEST(DecodeTest, LibpngKeepsTheBytesOfTheStbPath) {
  std::vector<std::pair<std::string, std::string>> files;
  files.emplace_back("scene golden", ReadFile(CORV_RENDER_TESTDATA_DIR "/scene_golden.png"));
  {
    const int w = 37, h = 23;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // Spreads values over all four channels, alpha included: byte 3, the first pixel's alpha, is
    // 23757 >> 3 = 2969, which is 153 as a byte.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 7919) >> 3);
    files.emplace_back("own writer, alpha", *base::EncodePNG(w, h, px.data()));
  }
  std::vector<png_color> pal;
  for (int i = 0; i < 16; ++i)
    pal.push_back(png_color{png_byte(i * 16), png_byte(255 - i * 9), png_byte(i * 5)});
  // The odd widths leave unused bits in the last byte of low-depth rows. In a png_color_16 the
  // first field is a palette index and the last the grey value, with red, green and blue between.
  // The paletteAlpha lists are shorter than their palettes on purpose: entries without an alpha
  // count as opaque.
  const PngSpec specs[] = {
      {"grey 8", 19, 7, 8, PNG_COLOR_TYPE_GRAY},
      {"grey 1", 21, 5, 1, PNG_COLOR_TYPE_GRAY},
      {"grey 2 keyed", 13, 4, 2, PNG_COLOR_TYPE_GRAY, false, {}, {}, png_color_16{0, 0, 0, 0, 2}},
      {"grey 4", 9, 9, 4, PNG_COLOR_TYPE_GRAY},
      {"grey 8 keyed", 15, 6, 8, PNG_COLOR_TYPE_GRAY, false, {}, {}, png_color_16{0, 0, 0, 0, 77}},
      {"grey 16", 11, 6, 16, PNG_COLOR_TYPE_GRAY},
      {"grey alpha 8", 12, 5, 8, PNG_COLOR_TYPE_GRAY_ALPHA},
      {"grey alpha 16", 12, 5, 16, PNG_COLOR_TYPE_GRAY_ALPHA},
      {"rgb 8", 17, 6, 8, PNG_COLOR_TYPE_RGB},
      {"rgb 8 keyed", 17, 6, 8, PNG_COLOR_TYPE_RGB, false, {}, {}, png_color_16{0, 10, 20, 30, 0}},
      {"rgb 16", 8, 8, 16, PNG_COLOR_TYPE_RGB},
      {"rgb 16 keyed",
       8,
       8,
       16,
       PNG_COLOR_TYPE_RGB,
       false,
       {},
       {},
       png_color_16{0, 0x1234, 0x5678, 0x9ABC, 0}},
      {"rgba 8 interlaced", 33, 17, 8, PNG_COLOR_TYPE_RGB_ALPHA, true},
      {"rgba 16", 10, 4, 16, PNG_COLOR_TYPE_RGB_ALPHA},
      {"palette 8", 14, 6, 8, PNG_COLOR_TYPE_PALETTE, false, pal},
      {"palette 4 with alpha", 14, 6, 4, PNG_COLOR_TYPE_PALETTE, false, pal, {0, 40, 128, 255, 7}},
      {"palette 1 interlaced", 30, 9, 1, PNG_COLOR_TYPE_PALETTE, true, {pal[0], pal[9]}, {200}},
  };
  for (const PngSpec& s : specs) files.emplace_back(s.name, WritePngOf(s));
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    auto mine = DecodeBytes(DecodePNG, bytes);
    auto stb = StbDecode(decodecheck::Format::PNG, bytes);
    ASSERT_TRUE(mine.ok()) << mine.error().Message();
    ASSERT_TRUE(stb.ok()) << stb.error().Message();
    EXPECT_EQ(mine->width, stb->width);
    EXPECT_EQ(mine->height, stb->height);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print pixel data.
    EXPECT_TRUE(mine->rgba == stb->rgba) << "pixels differ";
    // mine must still be whole here: the ToImage check at the end of the loop moves both pictures
    // away and has to stay last.
    auto h = HeaderOf(DecodePNGConfig, bytes);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->width, mine->width);
    // And the premultiplied image is the same too.
    EXPECT_TRUE(ToImage(std::move(*mine)).pix == ToImage(std::move(*stb)).pix);
  }
}

TEST(DecodeTest, LibpngRefusesDamagedFiles) {
  std::vector<uint8_t> px(16 * 4, 128);
  std::string good = *base::EncodePNG(4, 4, px.data());
  std::string badCRC = good;
  // Offset 29 is 8 bytes of signature, 4 of length, 4 of type and 13 of IHDR data. It lies past
  // the 26 bytes our own header check reads, so the refusal must come from libpng.
  badCRC[29] ^= 1;  // the IHDR chunk's CRC
  // The closing IEND chunk is 12 bytes long, so removing 20 also takes 8 bytes from the chunk
  // before it.
  std::string cut = good.substr(0, good.size() - 20);
  for (const std::string& bytes : {badCRC, cut}) {
    auto d = DecodeBytes(DecodePNG, bytes);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().Message().rfind("png: ", 0), 0u) << d.error().Message();
  }
}
#endif  // GREVEL_HAVE_LIBPNG

// Equality is asked only of flat blocks because JPEG decoders may round the inverse transform
// differently; with DC terms alone the result is exact, 512 / 8 + 128 = 192. In a build without
// libjpeg both sides run the same stb_image code.
TEST(DecodeTest, JpegMatchesTheStbPathOnFlatBlocks) {
  auto mine = DecodeBytes(DecodeJPEG, Str(kJpeg));
  auto stb = StbDecode(decodecheck::Format::JPEG, Str(kJpeg));
  ASSERT_TRUE(mine.ok()) << mine.error().Message();
  ASSERT_TRUE(stb.ok()) << stb.error().Message();
  EXPECT_TRUE(mine->rgba == stb->rgba);
}

}  // namespace
}  // namespace grevel::render
