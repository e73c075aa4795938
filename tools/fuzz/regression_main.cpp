// The unit test of one fuzz harness: every file kept in its regression folder, and every seed,
// goes through the harness's LLVMFuzzerTestOneInput exactly as the fuzzer would send it.
//
//   test_<...>_fuzz_<name>                         the tests (GoogleTest flags work)
//   test_<...>_fuzz_<name> --write-seeds <dir>     writes the harness's seeds into dir (make fuzz)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/fuzz/fuzz.h"

#ifndef CORV_FUZZ_REGRESSION_DIR
#error "CORV_FUZZ_REGRESSION_DIR names the harness's regression folder"
#endif

namespace fs = std::filesystem;

namespace {

void RunHarness(const std::string& bytes) {
  // A copy of exactly the input's size, as the fuzzer passes it, so reads past the end show up
  // under the address sanitizer.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

// Regression files: everything below the folder except notes (README files, *.md) and dot files.
std::vector<fs::path> KeptInputs() {
  std::vector<fs::path> files;
  const fs::path dir = CORV_FUZZ_REGRESSION_DIR;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] == '.' || name.rfind("README", 0) == 0 || e.path().extension() == ".md")
      continue;
    files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzRegression, KeptInputsPassTheHarness) {
  const auto files = KeptInputs();
  for (const fs::path& p : files) {
    std::ifstream in(p, std::ios::binary);
    ASSERT_TRUE(in) << p;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Named first, so that a crash inside the harness shows which file it was.
    std::cerr << "[ input    ] " << p.string() << " (" << bytes.size() << " bytes)" << std::endl;
    RunHarness(bytes);
  }
  std::cerr << "[ inputs   ] " << files.size() << " from " << CORV_FUZZ_REGRESSION_DIR << std::endl;
}

TEST(FuzzRegression, SeedsPassTheHarness) {
  const auto seeds = corv::fuzz::Seeds();
  EXPECT_FALSE(seeds.empty());
  for (const auto& s : seeds) {
    std::cerr << "[ seed     ] " << s.Name << " (" << s.Bytes.size() << " bytes)" << std::endl;
    RunHarness(s.Bytes);
  }
}

TEST(FuzzRegression, EmptyAndTinyInputs) {
  const std::string tiny[] = {
      "",    std::string(1, '\0'), "{", "[]", "null", "\xff\xd8\xff", "\x89PNG\r\n\x1a\n", "GIF89a", "BM",
      "RIFF"};
  for (const std::string& s : tiny) RunHarness(s);
}

int WriteSeeds(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::cerr << "cannot create " << dir << ": " << ec.message() << "\n";
    return 1;
  }
  for (const auto& s : corv::fuzz::Seeds()) {
    std::ofstream out(dir / s.Name, std::ios::binary | std::ios::trunc);
    out.write(s.Bytes.data(), static_cast<std::streamsize>(s.Bytes.size()));
    if (!out) {
      std::cerr << "cannot write " << (dir / s.Name) << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) return WriteSeeds(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
