// Small fixtures for the art loaders' tests: a scratch asset tree on disk that the engine's file
// access reads from, and painters for tiny sheets and strips.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/png_write.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/unitart.h"

namespace corv::renderer::fixture {

namespace gr = grevel::render;

// A picture written as PNG (straight colour), premultiplied pixels turned back.
inline void writePic(const std::filesystem::path& p, const Image& img) {
  std::filesystem::create_directories(p.parent_path());
  std::vector<uint8_t> px;
  px.reserve(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = img.minY; y < img.MaxY(); ++y)
    for (int x = img.minX; x < img.MaxX(); ++x) {
      gr::Color c = gr::Unpremultiply(img.At(x, y));
      px.insert(px.end(), {c.r, c.g, c.b, c.a});
    }
  ASSERT_TRUE(base::WritePNG(p.string(), img.width, img.height, px.data()).ok()) << p;
}

inline void writeText(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A folder of its own that the engine reads assets from while the fixture lives; the art caches
// are emptied on the way in and out.
class AssetTree {
 public:
  AssetTree() {
    static std::atomic<int> n{0};
    root_ = std::filesystem::temp_directory_path() /
            ("corv_renderer_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    fs_ = std::make_unique<grevel::fileutil::DirFS>(root_.string());
    grevel::fileutil::SetAssetFS(fs_.get());
    resetUnitArtCache();
    resetBuildingArtCache();
  }
  ~AssetTree() {
    grevel::fileutil::SetAssetFS(nullptr);
    resetUnitArtCache();
    resetBuildingArtCache();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  AssetTree(const AssetTree&) = delete;
  AssetTree& operator=(const AssetTree&) = delete;

  std::filesystem::path path(const std::string& rel) const { return root_ / rel; }
  void clear() {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    resetUnitArtCache();
    resetBuildingArtCache();
  }

 private:
  std::filesystem::path root_;
  std::unique_ptr<grevel::fileutil::DirFS> fs_;
};

// A blob in cell (col, row) of a sheet: an opaque body with a soft rim, its colour telling the
// cell apart, a lighter patch towards the facing's direction.
inline void paintCell(Image& sheet, int cell, int col, int row) {
  const double cx = cell * (col + 0.5), cy = cell * (row + 0.45);
  const double rx = cell * (0.22 + 0.02 * col), ry = cell * 0.3;
  for (int y = cell * row; y < cell * (row + 1); ++y)
    for (int x = cell * col; x < cell * (col + 1); ++x) {
      const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d >= 1.15) continue;
      const double a = d <= 1 ? 1 : (1.15 - d) / 0.15;
      const bool lit = dx * (row % 2 == 0 ? 1 : -1) > 0.3 && d < 0.7;
      gr::Color c{static_cast<uint8_t>(lit ? 250 : 60 + 25 * col),
                  static_cast<uint8_t>(lit ? 230 : 90 + 60 * row), static_cast<uint8_t>(lit ? 120 : 140),
                  static_cast<uint8_t>(255 * a)};
      sheet.SetColor(x, y, c);
    }
}

// A sheet of cols × rows cells of side cell, each painted by paintCell.
inline Image paintSheet(int cell, int cols, int rows) {
  Image s(cell * cols, cell * rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) paintCell(s, cell, c, r);
  return s;
}

// A glow sheet for a body sheet: light only where paintCell put its lit patch, at side glowCell.
inline Image paintGlowSheet(int glowCell, int cols, int rows) {
  Image s(glowCell * cols, glowCell * rows);
  s.Fill({0, 0, 0, 255});
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int y = 0; y < glowCell / 3; ++y)
        for (int x = 0; x < glowCell / 3; ++x)
          s.Set(glowCell * c + glowCell / 3 + x + (r % 2 == 0 ? 2 : -2), glowCell * r + glowCell / 3 + y,
                {static_cast<uint8_t>(200 - 20 * c), static_cast<uint8_t>(120 + 10 * r), 30, 255});
  return s;
}

}  // namespace corv::renderer::fixture
