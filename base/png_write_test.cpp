/*
 * Runs WritePNG against real paths: a picture with padded rows is written and its signature read
 * back, and refused inputs must return a failed Result.
 */
#include "base/png_write.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace base {
namespace {

TEST(WritePNG, WritesAFileWithThePngSignature) {
  auto path = (std::filesystem::temp_directory_path() / "corv_png_write_test.png").string();
  // A 3x2 picture in a buffer with padded rows.
  std::vector<uint8_t> px(2 * 16, 0);
  // Fills the first row only, 3 pixels of 4 bytes; the largest value, 20 · 11 = 220, fits a byte.
  for (int i = 0; i < 12; ++i) px[i] = static_cast<uint8_t>(20 * i);
  ASSERT_TRUE(WritePNG(path, 3, 2, px.data(), 16).ok());
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  // The letters follow one non-text byte.
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  std::remove(path.c_str());
}

TEST(WritePNG, Failures) {
  std::vector<uint8_t> px(16, 255);
  EXPECT_FALSE(WritePNG("/tmp/x.png", 0, 1, px.data()).ok());
  EXPECT_FALSE(WritePNG("/tmp/x.png", 1, -1, px.data()).ok());
  EXPECT_FALSE(WritePNG("/tmp/x.png", 1, 1, nullptr).ok());
  EXPECT_FALSE(WritePNG("/tmp/x.png", 2, 2, px.data(), 4).ok());
  // The arguments are valid here, so the failure comes from the path.
  Result<void> r = WritePNG("/nonexistent-dir/sub/x.png", 2, 2, px.data());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Message().find("cannot write"), std::string::npos);
}

}  // namespace
}  // namespace base
