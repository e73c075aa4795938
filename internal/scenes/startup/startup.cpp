#include "internal/scenes/startup/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <utility>

#include "embedded_assets.h"
#include "grevel/dlog/dlog.h"
#include "grevel/fileutil/open.h"
#include "grevel/init.h"
#include "grevel/render/drawstack.h"
#include "grevel/task/pool.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/renderer/startup.h"
#include "internal/scenes/credits/credits.h"
#include "internal/scenes/editor/editor.h"
#include "internal/scenes/editormaps/editormaps.h"
#include "internal/scenes/game/scene.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/loadgame/loadgame.h"
#include "internal/scenes/menu/menu.h"
#include "internal/scenes/online/scene.h"
#include "internal/scenes/options/options.h"
#include "internal/scenes/raceselection/raceselection.h"
#include "internal/scenes/replay/viewer.h"
#include "internal/scenes/replaylist/replaylist.h"
#include "internal/scenes/startup/crash.h"
#include "internal/settings/settings.h"

namespace corv::startup {

namespace {

#if defined(_WIN32)
constexpr const char* kOS = "windows";
#elif defined(__APPLE__)
constexpr const char* kOS = "darwin";
#else
constexpr const char* kOS = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kArch = "amd64";
#elif defined(__aarch64__)
constexpr const char* kArch = "arm64";
#else
constexpr const char* kArch = "unknown";
#endif

void writeText(int fd, const std::string& s) {
  const char* p = s.data();
  size_t n = s.size();
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Makes dir and every missing parent with permission 0755; true when it stands as a folder.
bool makeFolder(const std::filesystem::path& dir) {
  if (dir.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  if (dir.has_parent_path() && dir.parent_path() != dir && !makeFolder(dir.parent_path())) return false;
  if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return std::filesystem::is_directory(dir, ec);
  return false;
}

}  // namespace

std::string programFolder() {
  std::string folder = std::filesystem::path(settings::Path()).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string banner() {
  return std::string("Corvalinth ") + handover::BuildVersion + ", " + kOS + "/" + kArch;
}

void Logf(const std::string& text) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  writeText(STDERR_FILENO, stamp + text + "\n");
}

void startLog() {
  std::filesystem::path folder = programFolder();
  if (!makeFolder(folder)) return;
  // The error stream the process started with keeps receiving crash reports.
  int startErr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  int log = ::open((folder / "corvalinth.log").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (log >= 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
  }
  int crash = ::open((folder / "crash.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  installCrashHandlers(crash, startErr);
  Logf(banner());
}

grevel::ConfigSetter configure() {
  return [](grevel::Config& c) -> base::Result<void> {
    c.Screen.X = 0;
    c.Screen.Y = 0;
    c.Screen.Width = 1920;
    c.Screen.Height = 1080;
    c.Screen.Scale = 1;
    c.Title = "Corvalinth";
    c.BatchLoad = true;
    c.Assets.ImagePath = "assets/images";
    c.Assets.AudioPath = "assets/audio";
    c.Fullscreen = settings::Get().Fullscreen;
    return base::Ok();
  };
}

int Main() {
  // The engine's logger takes its copy of standard output before the logs move it.
  (void)grevel::dlog::SharedLogger();
  startLog();
  grevel::render::SetDrawStack(grevel::render::NewDrawStack(draw::NewDrawStack()));
  static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&assets);
  (void)settings::Load();  // a damaged file leaves the defaults, silently
  if (auto r = audio::Init(); !r) {
    writeText(STDOUT_FILENO, "audio init failed: " + r.error().Message() + "\n");
  }
  (void)grevel::AddScene("menu", menu::SceneDef());
  (void)grevel::AddScene("options", options::SceneDef());
  (void)grevel::AddScene("race_selection", raceselection::SceneDef());
  (void)grevel::AddScene("load_game", loadgame::SceneDef());
  (void)grevel::AddScene("game", game::SceneDef());
  (void)grevel::AddScene("online", online::SceneDef());
  (void)grevel::AddScene("editor_map_list", editormaps::SceneDef());
  (void)grevel::AddScene("editor", editorscene::SceneDef());
  (void)grevel::AddScene("replay_list", replaylist::SceneDef());
  (void)grevel::AddScene("replay", replayview::SceneDef());
  (void)grevel::AddScene("credits", credits::SceneDef());
  // The renderers' shared tables and pictures, before the engine runs its first scene.
  renderer::Init();
  const base::Result<void> r = grevel::Init("menu", configure());
  // The window is closed. The background workers (terrain painters) run in the idle class: one
  // still alive as the process exits may be left to free its memory, which on a busy machine takes
  // it many seconds, so they are ended and joined first.
  (void)grevel::task::EndBackgroundWork(std::chrono::seconds(3));
  if (!r) {
    // Not a normal close: say why, and end with a failure status.
    writeText(STDERR_FILENO, "corvalinth: " + r.error().Message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace corv::startup
