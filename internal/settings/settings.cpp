#include "internal/settings/settings.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "internal/storage/storage.h"

namespace corv::settings {

namespace {

// The settings file holds the player key: owner-only.
constexpr mode_t kSettingsMode = 0600;

struct store {
  std::shared_mutex mu;  // guards current and damaged
  Settings current = defaults();
  // The bytes of a settings file that could not be decoded, kept until the next Save has
  // copied them aside: the file may hold the player key, and that save replaces it.
  std::optional<std::string> damaged;
  // Held across a whole Save, so two saves never write the file at once and the later
  // save's copy of the settings is the one that stays on disk.
  std::mutex saveMu;
};

store& State() {
  static store s;
  return s;
}

// Keeps the bytes of a damaged settings file beside it, owner-only and written atomically, as
// "settings.json.bad", or "settings.json.bad.1", ".bad.2", ... when that name holds another
// copy: an earlier damaged file may be the only copy of the player key, so no copy is ever
// replaced. A name that already holds these very bytes is kept as it is. A name that cannot be
// read (other than being free) stops the search with its error, since what it holds is unknown.
base::Result<void> keepDamaged(const std::string& path, const std::string& damaged) {
  for (uint64_t n = 0;; ++n) {
    const std::string name = n == 0 ? path + ".bad" : path + ".bad." + std::to_string(n);
    auto there = storage::ReadFile(name);
    if (there) {
      if (*there == damaged) return base::Ok();
      continue;
    }
    if (!storage::IsNotExist(there.error())) return there.error();
    return storage::WriteFile(name, damaged, kSettingsMode);
  }
}

}  // namespace

int64_t clampIndex(int64_t i, int64_t n) {
  if (i >= n) i = n - 1;
  if (i < 0) i = 0;
  return i;
}

Settings defaults() { return Settings{}; }

double Settings::Pace() const {
  return gameSpeeds[static_cast<size_t>(clampIndex(GameSpeed, static_cast<int64_t>(gameSpeeds.size())))].Pace;
}

double Settings::UIScaleFactor() const {
  if (UIScale >= 70 && UIScale <= 150) return static_cast<double>(UIScale) / 100;
  return 1;
}

std::string Path() {
#ifdef _WIN32
  const char* home = std::getenv("USERPROFILE");
#else
  const char* home = std::getenv("HOME");
#endif
  if (home == nullptr || *home == '\0') return ".corvalinth-settings.json";
  return (std::filesystem::path(home) / ".corvalinth" / "settings.json").string();
}

Settings Get() {
  store& s = State();
  std::shared_lock lock(s.mu);
  return s.current;
}

void Set(const Settings& v) {
  store& s = State();
  std::unique_lock lock(s.mu);
  s.current = v;
}

base::Result<void> Load() {
  store& s = State();
  std::unique_lock lock(s.mu);
  const std::string path = Path();
  auto data = storage::ReadFile(path);
  if (!data) {
    if (storage::IsNotExist(data.error())) {
      s.damaged.reset();
      return base::Ok();
    }
    return data.error();
  }
  // A file left readable by others (an older build wrote it 0644) is narrowed at once rather
  // than at the next save. Should that fail, the next save still writes an owner-only file.
  (void)storage::Chmod(path, kSettingsMode);

  auto decoded = Decode(*data);
  if (!decoded) {
    s.damaged = std::move(*data);
    return decoded.error();
  }
  s.current = std::move(*decoded);
  s.damaged.reset();
  return base::Ok();
}

base::Result<void> Save() {
  store& s = State();
  std::scoped_lock saving(s.saveMu);
  Settings copy;
  std::optional<std::string> damaged;
  {
    std::shared_lock lock(s.mu);
    copy = s.current;
    damaged = s.damaged;
  }
  auto bytes = Encode(copy);
  if (!bytes) return bytes.error();

  const std::string path = Path();
  if (damaged) {
    // Keep the undecodable file before the first save replaces it; if it cannot be kept,
    // the file stays as it is and the save fails.
    if (auto r = keepDamaged(path, *damaged); !r) {
      return base::Wrap(r.error(), "keep damaged settings");
    }
    std::unique_lock lock(s.mu);
    if (s.damaged == damaged) s.damaged.reset();
  }
  return storage::WriteFile(path, *bytes, kSettingsMode);
}

EnsuredKey EnsureKey() {
  // A stored key shorter than this was not made by NewKey (or was cut short) and is replaced.
  constexpr size_t kMinKeyLength = 24;
  const Settings cur = Get();
  if (cur.PlayerKey.size() >= kMinKeyLength) return {cur.PlayerKey, base::Ok()};

  auto key = NewKey();
  if (!key) return {"", key.error()};
  {
    // Only the key changes: whatever else another screen set meanwhile stays.
    store& s = State();
    std::unique_lock lock(s.mu);
    s.current.PlayerKey = *key;
  }
  return {*key, Save()};
}

}  // namespace corv::settings
