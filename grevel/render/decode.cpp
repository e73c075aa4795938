/*
 * Keeps two tables of decoders by extension, one for whole pictures and one for headers, behind a
 * single reader-writer lock. They are filled with the stock formats on first use, so neither
 * registering nor looking up needs a set-up call. ToImage uses no table: it takes over a decoded
 * picture's pixels and premultiplies them.
 */
#include "grevel/render/decode.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "base/lasting.h"

namespace grevel::render {

namespace {

struct Tables {
  std::shared_mutex mu;
  // std::less<> lets find take a string_view without building a std::string for each lookup.
  std::map<std::string, DecodeFunc, std::less<>> decoders;
  std::map<std::string, ConfigFunc, std::less<>> configs;

  Tables() {
    const std::pair<const char*, DecodeFunc> full[] = {{".jpeg", DecodeJPEG},
                                                       {".jpg", DecodeJPEG},
                                                       {".gif", DecodeGIF},
                                                       {".png", DecodePNG},
                                                       {".bmp", DecodeBMP}};
    const std::pair<const char*, ConfigFunc> header[] = {{".jpeg", DecodeJPEGConfig},
                                                         {".jpg", DecodeJPEGConfig},
                                                         {".gif", DecodeGIFConfig},
                                                         {".png", DecodePNGConfig},
                                                         {".bmp", DecodeBMPConfig}};
    for (const auto& [ext, fn] : full) decoders.emplace(ext, fn);
    for (const auto& [ext, fn] : header) configs.emplace(ext, fn);
  }
};

Tables& TheTables() {
  static auto& t = base::Lasting<Tables>();
  return t;
}

}  // namespace

void RegisterDecoder(const std::string& ext, DecodeFunc d) {
  Tables& t = TheTables();
  std::unique_lock lock(t.mu);
  // try_emplace changes nothing when the key exists, so the stock formats, entered by the
  // constructor, cannot be replaced.
  t.decoders.try_emplace(ext, std::move(d));
}

void RegisterCfgDecoder(const std::string& ext, ConfigFunc d) {
  Tables& t = TheTables();
  std::unique_lock lock(t.mu);
  t.configs.try_emplace(ext, std::move(d));
}

std::optional<DecodeFunc> DecoderFor(std::string_view ext) {
  Tables& t = TheTables();
  std::shared_lock lock(t.mu);
  auto it = t.decoders.find(ext);
  if (it == t.decoders.end()) return std::nullopt;
  // Returns a copy made while the lock is held, so the caller runs the decoder without blocking a
  // registration.
  return it->second;
}

std::optional<ConfigFunc> CfgDecoderFor(std::string_view ext) {
  Tables& t = TheTables();
  std::shared_lock lock(t.mu);
  auto it = t.configs.find(ext);
  if (it == t.configs.end()) return std::nullopt;
  return it->second;
}

Image ToImage(DecodedImage&& decoded) {
  Image img;
  img.width = decoded.width;
  img.height = decoded.height;
  img.stride = decoded.width * 4;
  img.pix = std::move(decoded.rgba);
  PremultiplyInPlace(img.pix.data(), img.pix.size() / 4);
  return img;
}

}  // namespace grevel::render
