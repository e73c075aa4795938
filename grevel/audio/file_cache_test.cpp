#include "grevel/audio/file_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "grevel/audio/file_load.h"
#include "grevel/dlog/dlog.h"
#include "grevel/fileutil/open.h"

namespace grevel::audio {
namespace {

using namespace std::string_view_literals;

// A 16-bit mono WAV at 44,100 Hz with the given sample bytes.
std::string Wav(std::string_view samples) {
  auto le = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; i++) s += char((v >> (8 * i)) & 0xFF);
  };
  std::string h = "RIFF";
  le(h, 36 + uint32_t(samples.size()), 4);
  h += "WAVEfmt ";
  le(h, 16, 4);
  le(h, 1, 2);
  le(h, 1, 2);
  le(h, 44100, 4);
  le(h, 88200, 4);
  le(h, 2, 2);
  le(h, 16, 2);
  h += "data";
  le(h, uint32_t(samples.size()), 4);
  return h + std::string(samples);
}

const std::string kClick = Wav("\x01\x02\x03\x04\x05\x06"sv);
const std::string kUpper = Wav("\x09\x09"sv);
const std::string kEmpty = Wav("");
const std::string kShort = kClick.substr(0, 43);

// Sorted by path, as the embedder writes the tree.
const fileutil::EmbeddedFile kFiles[] = {
    {"assets/audio/bad/a.wav", kClick},
    {"assets/audio/bad/b.wav", kShort},
    {"assets/audio/bad/c.wav", kUpper},
    {"assets/audio/empty.wav", kEmpty},
    {"assets/audio/music/theme.wav", kUpper},
    {"assets/audio/sfx/X.WAV", kUpper},
    {"assets/audio/sfx/sfx_click.wav", kClick},
    {"assets/audio/sfx/x.flac", "fLaC"},
    {"assets/audio/sfx/x.mp3", "ID3"},
    {"assets/audio/sfx/x.ogg", "OggS"},
    {"assets/audio/short.wav", kShort},
    {"assets/audio/unused/deep.wav", kClick},  // in a sub-folder no test loads
};

// Collects the engine log's lines.
class Lines : public dlog::Writer {
 public:
  void Write(std::string_view line) override {
    std::scoped_lock lock(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Take() {
    std::scoped_lock lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class AudioCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    fileutil::SetAssetFS(&tree_);
    dlog::SharedLogger().SetOutput(log_);
  }
  void TearDown() override {
    fileutil::SetAssetFS(nullptr);
    dlog::SharedLogger().SetOutput(std::make_shared<dlog::FdWriter>(1, false));
  }
  fileutil::EmbeddedFS tree_{kFiles};
  std::shared_ptr<Lines> log_ = std::make_shared<Lines>();
};

std::vector<uint8_t> All(pcm::Reader& r) { return ReadAll(r).Buffer; }

TEST_F(AudioCacheTest, LoadStoresUnderPathAndBaseNameAndGetHandsOutIndependentReaders) {
  Cache cache;
  auto loaded = cache.Load("assets/audio/sfx/sfx_click.wav");
  ASSERT_TRUE(loaded.ok()) << loaded.error().Message();
  EXPECT_EQ((*loaded)->PCMFormat(), (pcm::Format{44100, 1, 16}));
  std::vector<uint8_t> rest(4);
  EXPECT_EQ((*loaded)->ReadPCM(rest).N, 0);  // read to its end while loading

  const std::vector<uint8_t> want = {1, 2, 3, 4, 5, 6};
  for (const char* key : {"assets/audio/sfx/sfx_click.wav", "sfx_click.wav"}) {
    auto r = cache.Get(key);
    ASSERT_TRUE(r.ok()) << key;
    EXPECT_EQ((*r)->PCMFormat(), (pcm::Format{44100, 1, 16}));
    EXPECT_EQ(All(**r), want) << key;
  }
  // Two readers taken one after the other each play from the start.
  auto a = cache.Get("sfx_click.wav");
  auto b = cache.Get("sfx_click.wav");
  ASSERT_TRUE(a.ok() && b.ok());
  std::vector<uint8_t> buf(4);
  EXPECT_EQ((*a)->ReadPCM(buf).N, 4);
  EXPECT_EQ(All(**b), want);
  EXPECT_EQ(All(**cache.Get("sfx_click.wav")), want);

  // Other keys are not found; the full path with backslashes is another key.
  for (const char* key : {"sfx/sfx_click.wav", "assets\\audio\\sfx\\sfx_click.wav", "SFX_CLICK.WAV"}) {
    auto missing = cache.Get(key);
    ASSERT_FALSE(missing.ok()) << key;
    EXPECT_EQ(missing.error().Message(), std::string(key) + " was not found");
  }

  // A later load under the same base name replaces the sound there, not under the first path.
  ASSERT_TRUE(cache.Load("assets/audio/bad/a.wav").ok());
  ASSERT_TRUE(cache.Load("assets/audio/music/theme.wav").ok());
  ASSERT_TRUE(cache.Load("assets/audio/bad/c.wav").ok());
  EXPECT_EQ(All(**cache.Get("c.wav")), (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(All(**cache.Get("a.wav")), want);

  // The package-level calls use the shared cache.
  ASSERT_TRUE(Load("assets\\audio\\sfx\\sfx_click.wav").ok());
  EXPECT_EQ(All(**Get("sfx_click.wav")), want);
  EXPECT_EQ(All(**Get("assets\\audio\\sfx\\sfx_click.wav")), want);
}

TEST_F(AudioCacheTest, LoadFailuresCacheNothing) {
  ASSERT_TRUE(dlog::SetLogLevel(dlog::Level::Error).ok());
  struct Case {
    const char* file;
    std::string wantErr;
    bool logsHint;
  };
  const std::vector<Case> cases = {
      {"assets/audio/short.wav", "unexpected EOF", false},
      {"assets/audio/sfx/x.ogg", "Unsupported format: .ogg", false},
      {"assets/audio/sfx/x.mp3", "Unsupported format: .mp3", true},
      {"assets/audio/sfx/x.flac", "Unsupported format: .flac", true},
  };
  Cache cache;
  for (const Case& c : cases) {
    auto r = cache.Load(c.file);
    ASSERT_FALSE(r.ok()) << c.file;
    EXPECT_NE(r.error().Message().find(c.wantErr), std::string::npos)
        << c.file << ": " << r.error().Message();
    EXPECT_FALSE(cache.Get(c.file).ok()) << c.file;
    EXPECT_FALSE(cache.Get(BaseName(c.file)).ok()) << c.file;
    auto lines = log_->Take();
    if (c.logsHint) {
      ASSERT_EQ(lines.size(), 1u) << c.file;
      const std::string ext = Extension(c.file);
      EXPECT_NE(lines[0].find("ERROR: unable to parse audio format " + ext +
                              ", did you mean to import grevel/audio/format/" + ext.substr(1) + "?"),
                std::string::npos)
          << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << c.file << ": " << lines[0];
    }
  }
  auto missing = cache.Load("assets/audio/none.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(fileutil::ErrNotExist()));

  // An upper-case extension still finds the WAV loader; a bare header is a sound of no bytes.
  ASSERT_TRUE(cache.Load("assets/audio/sfx/X.WAV").ok());
  EXPECT_EQ(All(**cache.Get("X.WAV")), (std::vector<uint8_t>{9, 9}));
  ASSERT_TRUE(cache.Load("assets/audio/empty.wav").ok());
  EXPECT_TRUE(All(**cache.Get("empty.wav")).empty());
}

TEST_F(AudioCacheTest, VerboseLoadingLines) {
  ASSERT_TRUE(dlog::SetLogLevel(dlog::Level::Verbose).ok());
  Cache cache;
  ASSERT_TRUE(cache.Load("assets/audio/empty.wav").ok());
  auto lines = log_->Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("VERBOSE: Loading assets/audio/empty.wav"), std::string::npos) << lines[0];
  ASSERT_TRUE(dlog::SetLogLevel(dlog::Level::Error).ok());
}

TEST_F(AudioCacheTest, BatchLoadTakesTheFilesOfOneFolder) {
  // Sub-folders are not entered; every file of the folder is loaded even when one fails, and the
  // first failure is the batch's result.
  EXPECT_FALSE(BatchLoad("assets/audio").ok());  // short.wav fails; empty.wav loads
  EXPECT_TRUE(Get("assets/audio/empty.wav").ok());
  // The shared cache lives as long as the process and keeps what every earlier test (and every
  // earlier repeat) stored, so files that must be absent sit in a folder nothing loads.
  EXPECT_FALSE(Get("assets/audio/unused/deep.wav").ok());  // in a sub-folder
  EXPECT_FALSE(Get("deep.wav").ok());

  ASSERT_TRUE(BatchLoad("assets/audio/music").ok());
  EXPECT_EQ(All(**Get("theme.wav")), (std::vector<uint8_t>{9, 9}));
  EXPECT_TRUE(Get("assets/audio/music/theme.wav").ok());

  auto bad = BatchLoad("assets/audio/bad");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "unexpected EOF");
  EXPECT_TRUE(Get("assets/audio/bad/a.wav").ok());
  EXPECT_TRUE(Get("assets/audio/bad/c.wav").ok());
  EXPECT_FALSE(Get("assets/audio/bad/b.wav").ok());

  EXPECT_FALSE(BatchLoad("assets/audio/nowhere").ok());
  EXPECT_FALSE(BatchLoad("assets/audio/").ok());  // a trailing slash names nothing in the tree
}

TEST_F(AudioCacheTest, BlankBatchLoadStoresOneFrameOfSilencePerFile) {
  ASSERT_TRUE(BlankBatchLoad("assets/audio/sfx").ok());
  for (const char* name : {"sfx_click.wav", "x.ogg", "X.WAV"}) {
    auto r = Get(name);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ((*r)->PCMFormat(), (pcm::Format{44000, 2, 16})) << name;
    EXPECT_EQ(All(**r), (std::vector<uint8_t>(4, 0))) << name;
  }
  EXPECT_FALSE(Get("assets/audio/sfx/sfx_click.wav").ok());  // blank loads keep the bare name
  EXPECT_FALSE(BlankBatchLoad("assets/nowhere").ok());
}

TEST_F(AudioCacheTest, AFolderOnlyOnDiskCannotBeListedButItsFilesLoad) {
  // A folder that exists only on disk cannot be listed: the tree has no fall-back for folders.
  auto dir = std::filesystem::temp_directory_path() / ("audio_cache_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "disk.wav", std::ios::binary) << kClick;
  EXPECT_FALSE(BatchLoad(dir.string()).ok());
  // A single file on disk loads through the fall-back.
  Cache cache;
  EXPECT_TRUE(cache.Load((dir / "disk.wav").string()).ok());
  EXPECT_EQ(All(**cache.Get("disk.wav")), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace grevel::audio
