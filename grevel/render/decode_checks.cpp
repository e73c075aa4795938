/*
 * Reads picture sizes from raw file bytes and turns down damaged data with an error, without
 * decoding any pixels. ReadHeader serves PNG, GIF and BMP, whose sizes sit at fixed offsets; a
 * JPEG has its size in a segment that must be searched for, which ScanJPEG does. Both test the
 * signature first and pass the size to CheckSize. CheckPNGChunks and CheckBMPData test no
 * signature, so they belong after ReadHeader. No state is kept between calls.
 */
#include "grevel/render/decode_checks.h"

#include <cstdlib>
#include <cstring>

namespace grevel::render::decodecheck {

const char* Name(Format f) {
  switch (f) {
    case Format::PNG:
      return "png";
    case Format::JPEG:
      return "jpeg";
    case Format::GIF:
      return "gif";
    case Format::BMP:
      return "bmp";
  }
  return "image";
}

bool HasSignature(Format f, const unsigned char* p, size_t n) {
  switch (f) {
    case Format::PNG:
      return n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0;
    case Format::JPEG:
      return n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
    case Format::GIF:
      return n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0);
    case Format::BMP:
      return n >= 2 && p[0] == 'B' && p[1] == 'M';
  }
  return false;
}

base::Error NotThisFormat(Format f) {
  return base::Errorf("{}: invalid format: not a {} file", Name(f), Name(f));
}

base::Result<void> CheckSize(Format f, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return base::Errorf("{}: empty picture", Name(f));
  // The sides are tested first, so the product is formed only when both are within kMaxSide. PNG
  // sides can reach 4294967295, whose square does not fit int64_t.
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    return base::Errorf("{}: picture too large: {} × {} (at most {} a side and {} pixels)", Name(f), width,
                        height, kMaxSide, kMaxPixels);
  }
  return base::Ok();
}

base::Result<ImageConfig> ReadHeader(Format f, const unsigned char* p, size_t n) {
  if (!HasSignature(f, p, n)) return NotThisFormat(f);
  auto le16 = [&](size_t at) { return int64_t{p[at]} | (int64_t{p[at + 1]} << 8); };
  // Ends in a signed 32-bit value, so the bytes FF FF FF FF read as -1. BMP heights need this, as
  // their sign gives the row order.
  auto le32 = [&](size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(le16(at) | (le16(at + 2) << 16)));
  };
  auto be32 = [&](size_t at) {
    return (int64_t{p[at]} << 24) | (int64_t{p[at + 1]} << 16) | (int64_t{p[at + 2]} << 8) |
           int64_t{p[at + 3]};
  };
  ImageConfig cfg;
  int64_t w = 0, h = 0;
  switch (f) {
    case Format::PNG: {
      // The first chunk is the IHDR: width, height, depth, colour type.
      if (n < 26 || std::memcmp(p + 12, "IHDR", 4) != 0) return base::Error("png: first chunk not IHDR");
      w = be32(16), h = be32(20);
      // Indexed by the PNG colour type; 0 marks the numbers that PNG leaves undefined. Type 3, a
      // palette, counts as three channels. The test below checks the range before it uses the byte
      // as an index.
      static constexpr int kChannels[] = {1, 0, 3, 3, 2, 0, 4};
      if (p[25] > 6 || kChannels[p[25]] == 0) return base::Error("png: bad colour type");
      cfg.channels = kChannels[p[25]];
      break;
    }
    case Format::GIF:
      if (n < 10) return base::Error("gif: file cut short");
      w = le16(6), h = le16(8);
      cfg.channels = 4;
      break;
    case Format::BMP: {
      if (n < 18) return base::Error("bmp: file cut short");
      const int64_t headerSize = le16(14) | (le16(16) << 16);
      if (headerSize == 12) {
        if (n < 22) return base::Error("bmp: file cut short");
        w = le16(18), h = le16(20);
      } else {
        if (n < 26) return base::Error("bmp: file cut short");
        // A negative width is left as it is, and CheckSize then refuses it as empty. Negating the
        // height is done in 64 bits, where even -2147483648 has a positive counterpart.
        w = le32(18), h = le32(22);
        if (h < 0) h = -h;  // rows stored top first
      }
      cfg.channels = 3;
      break;
    }
    case Format::JPEG:
      return base::Error("jpeg: use ScanJPEG");
  }
  if (auto ok = CheckSize(f, w, h); !ok.ok()) return ok.error();
  cfg.width = static_cast<int>(w);
  cfg.height = static_cast<int>(h);
  return cfg;
}

base::Result<void> CheckPNGChunks(const unsigned char* p, size_t n) {
  size_t at = 8;
  while (at < n) {
    if (n - at < 12) return base::Error("png: chunk cut short");
    const uint64_t len =
        (uint64_t{p[at]} << 24) | (uint64_t{p[at + 1]} << 16) | (uint64_t{p[at + 2]} << 8) | p[at + 3];
    // A chunk is 12 bytes (length, type, checksum) plus its data. Comparing len with what is left,
    // rather than adding it to the position, leaves no sum to wrap. With 12 bytes left only a
    // chunk without data fits, such as IEND.
    if (len > 0x7FFFFFFFu || len > n - at - 12) return base::Error("png: chunk cut short");
    // stb_image copies an empty IDAT from nowhere (a null pointer, which memcpy may not take).
    if (len == 0 && std::memcmp(p + at + 4, "IDAT", 4) == 0) return base::Error("png: empty IDAT chunk");
    const bool end = std::memcmp(p + at + 4, "IEND", 4) == 0;
    at += 12 + static_cast<size_t>(len);
    if (end) break;
  }
  return base::Ok();
}

base::Result<void> CheckBMPData(const unsigned char* p, size_t n) {
  if (n < 30) return base::Error("bmp: file cut short");
  auto le16 = [&](size_t at) { return uint64_t{p[at]} | (uint64_t{p[at + 1]} << 8); };
  auto le32 = [&](size_t at) { return le16(at) | (le16(at + 2) << 16); };
  const uint64_t headerSize = le32(14);
  uint64_t w = 0, h = 0, bits = 0, compression = 0;
  if (headerSize == 12) {
    w = le16(18), h = le16(20), bits = le16(24);
  } else {
    if (n < 34) return base::Error("bmp: file cut short");
    w = le32(18), h = static_cast<uint64_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(le32(22)))));
    bits = le16(28), compression = le32(30);
  }
  // 0 plain rows, 1 and 2 run-length, 3 and 6 bit fields, 4 and 5 embedded JPEG or PNG: any
  // other value is no picture the decoder can honestly read.
  if (compression > 6) return base::Error("bmp: unknown compression");
  // Run-length and embedded JPEG or PNG data may be shorter than the picture; plain rows may not.
  if (compression != 0 && compression != 3 && compression != 6) return base::Ok();
  // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // units, so 12 bytes.
  const uint64_t rowBytes = (w * bits + 31) / 32 * 4;
  // A lower bound, as a palette is not counted: 3 × 2 pixels of 24 bits with a 40-byte header need
  // 14 + 40 + 24 = 78 bytes. The product counts on sides that have already passed CheckSize.
  if (14 + headerSize + rowBytes * h > n) return base::Error("bmp: file cut short");
  return base::Ok();
}

namespace {

int U16(const unsigned char* p) { return (p[0] << 8) | p[1]; }

base::Error BadDHT() { return base::Error("jpeg: bad DHT header"); }
base::Error Undefined() { return base::Error("jpeg: undefined Huffman table"); }
base::Error Corrupt(const char* why) { return base::Errorf("jpeg: {}", why); }

}  // namespace

// Walks the segments in file order, noting which Huffman tables exist so far, since a scan may use
// only tables defined before it. With headerOnly it returns at the frame header, so tables and
// scans after that go unchecked.
base::Result<JPEGFrame> ScanJPEG(const unsigned char* p, size_t n, bool headerOnly) {
  if (!HasSignature(Format::JPEG, p, n)) return NotThisFormat(Format::JPEG);
  bool defined[2][4] = {};  // [DC, AC][slot]
  bool haveFrame = false;
  bool huffman = true;  // arithmetic-coded frames have no Huffman tables to check
  bool progressive = false;
  bool haveScan = false;
  JPEGFrame frame;
  size_t i = 2;
  for (;;) {
    // Next marker. Bytes that are not one are stepped over, as the decoders do; fill bytes
    // 0xFF may repeat.
    if (i < n && p[i] != 0xFF) {
      const void* next = std::memchr(p + i, 0xFF, n - i);
      i = next == nullptr ? n : static_cast<size_t>(static_cast<const unsigned char*>(next) - p);
    }
    if (i >= n) break;
    while (i < n && p[i] == 0xFF) ++i;
    if (i >= n) return Corrupt("expected a marker");
    const int marker = p[i++];
    if (marker == 0xD9) break;                                           // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (i + 2 > n) return Corrupt("segment cut short");
    // The length counts its own two bytes, so 2 is the least and means an empty segment.
    const size_t len = static_cast<size_t>(U16(p + i));
    if (len < 2 || i + len > n) return Corrupt("segment cut short");
    const unsigned char* s = p + i + 2;
    const size_t sn = len - 2;
    // Moves past the segment before its content is read, so unhandled segments are skipped and,
    // after a scan header, i stands on the coded data.
    i += len;

    if (marker == 0xC4) {  // DHT: one or more tables
      size_t k = 0;
      while (k < sn) {
        if (sn - k < 17) return BadDHT();
        const int tc = s[k] >> 4, th = s[k] & 15;
        if (tc > 1 || th > 3) return BadDHT();
        size_t count = 0;
        for (int b = 1; b <= 16; ++b) count += s[k + b];
        // A table is one byte for class and slot, 16 counts and as many symbols as the counts add
        // up to: a sum of 12 makes 29 bytes. The subtraction cannot wrap, as 17 bytes were checked
        // above.
        if (count > 256 || sn - k - 17 < count) return BadDHT();
        defined[tc][th] = true;
        k += 17 + count;
      }
    } else if ((marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
               (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF)) {  // SOFn
      if (haveFrame) return Corrupt("second frame header");
      if (sn < 6) return Corrupt("bad frame header");
      frame.Height = U16(s + 1);
      frame.Width = U16(s + 3);
      frame.Components = s[5];
      if (frame.Components == 0 || sn < 6 + 3u * frame.Components) return Corrupt("bad frame header");
      haveFrame = true;
      huffman = marker < 0xC8;
      progressive = marker == 0xC2 || marker == 0xC6;
      if (auto ok = CheckSize(Format::JPEG, frame.Width, frame.Height); !ok.ok()) return ok.error();
      if (headerOnly) return frame;
    } else if (marker == 0xDA) {  // SOS, then entropy-coded data up to the next marker
      if (!haveFrame) return Corrupt("scan before the frame header");
      haveScan = true;
      if (sn < 1) return Corrupt("bad scan header");
      const size_t comps = s[0];
      // One count byte, two bytes per component and three closing bytes: 10 for three components,
      // with ss then at s[7] and ah in the upper half of s[9].
      if (comps == 0 || comps > 4 || sn < 1 + 2 * comps + 3) return Corrupt("bad scan header");
      const int ss = s[1 + 2 * comps], ah = s[3 + 2 * comps] >> 4;
      if (huffman) {
        // Baseline scans use both tables; a progressive scan uses DC tables in a first DC scan
        // and AC tables in AC scans.
        const bool needDC = !progressive || (ss == 0 && ah == 0);
        const bool needAC = !progressive || ss > 0;
        for (size_t c = 0; c < comps; ++c) {
          const int td = s[2 + 2 * c] >> 4, ta = s[2 + 2 * c] & 15;
          if (needDC && (td > 3 || !defined[0][td])) return Undefined();
          if (needAC && (ta > 3 || !defined[1][ta])) return Undefined();
        }
      }
      // Skips the coded data. FF 00 is a data byte and FF D0 to FF D7 are restart markers, so both
      // are stepped over. For FF FF only one byte is skipped, because the second may begin a
      // marker, as in FF FF D9. The loop leaves i on the marker's FF, where the outer loop picks
      // it up.
      while (i < n) {
        if (p[i] != 0xFF) {
          const void* next = std::memchr(p + i, 0xFF, n - i);
          if (next == nullptr) {
            i = n;
            break;
          }
          i = static_cast<size_t>(static_cast<const unsigned char*>(next) - p);
          continue;
        }
        if (i + 1 >= n) {
          i = n;
          break;
        }
        const int b = p[i + 1];
        if (b == 0x00 || (b >= 0xD0 && b <= 0xD7) || b == 0xFF) {
          i += (b == 0xFF) ? 1 : 2;
          continue;
        }
        break;  // a marker: the scan is over
      }
    }
  }
  if (!haveFrame) return Corrupt("no frame header");
  // Without a scan there are no pixels: stb_image would hand out a picture of whatever its
  // buffers held.
  if (!haveScan) return Corrupt("no image data");
  return frame;
}

}  // namespace grevel::render::decodecheck
