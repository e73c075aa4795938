/*
 * Turns snapshots into JSON text and back, and lists the saves of a folder. Saving fills in a
 * missing version and time, encodes the whole text in memory and then hands it to storage.
 * Loading, checking and listing all go through readSnapshot, which decodes and validates, so they
 * agree on what is refused; LoadSnapshot adds the restoring of the world as a last step.
 */
#include "internal/domain/save/save.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/quote.h"
#include "internal/domain/world/json.h"
#include "internal/storage/storage.h"

namespace corv::save {

namespace {

// Whether name ends in exactly ext, counted from its last dot.
bool hasExtension(std::string_view name, std::string_view ext) {
  const auto dot = name.rfind('.');
  // The npos test has to come first: substr throws for a position past the end of the name.
  return dot != std::string_view::npos && name.substr(dot) == ext;
}

}  // namespace

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::optional<std::string> HomeDir() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as none; joined as it is, it would give the relative ".corvalinth/saves"
  // instead of the fallback folder.
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home);
}

std::string DefaultDir() {
  const auto home = HomeDir();
  if (!home) return ".corvalinth-saves";
  return JoinPath(JoinPath(*home, ".corvalinth"), "saves");
}

base::Result<std::string> SlotPath(std::string_view slot) {
  const auto refuse = [&](std::string_view why) {
    return base::Errorf("invalid save slot {}: {}", base::Quote(slot), why);
  };
  if (slot.empty()) return refuse("empty name");
  // The explicit length 3 keeps the NUL in the searched set; without it the view would end before
  // the NUL.
  if (slot.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return refuse("separators and NUL are not allowed");
  if (slot.find("..") != std::string_view::npos) return refuse("\"..\" is not allowed");
  if (slot.front() == '.') return refuse("a name may not start with a dot");
  return JoinPath(DefaultDir(), std::string(slot) + ".json");
}

base::Result<std::string> Encode(const Snapshot& s) {
  auto when = FormatRFC3339(s.SavedAt);
  if (!when.ok()) return when.error();
  base::JsonWriter w(2);
  w.Reserve(1 << 16);
  w.BeginObject();
  w.Key("version").Int(s.Version);
  w.Key("savedAt").String(*when);
  w.Key("label").String(s.Label);
  w.Key("world");
  if (s.World) {
    world::WriteJSON(w, *s.World);
  } else {
    w.Null();
  }
  if (s.Resources) {
    w.Key("resources");
    world::WriteResourcesJSON(w, *s.Resources);
  }
  if (s.Difficulty != 0) w.Key("difficulty").Int(s.Difficulty);
  w.EndObject();
  // The writing calls above return no error that is looked at, so a value JSON cannot hold, such
  // as a NaN coordinate, shows up as a failure here.
  return std::move(w).Finish();
}

base::Result<void> SaveSnapshot(Snapshot& s, const std::string& path) {
  if (s.Version == 0) s.Version = kVersion;
  if (s.SavedAt.IsZero()) s.SavedAt = Now();
  auto text = Encode(s);
  if (!text.ok()) return text.error();
  return storage::WriteFile(path, *text);
}

namespace {

// Reads and decodes a save file without restoring its world.
base::Result<Snapshot> readSnapshot(const std::string& path) {
  auto data = storage::ReadFileAtMost(path, kMaxFileBytes);
  if (!data.ok()) return data.error();
  auto doc = world::ParseJSON(*data);
  if (!doc.ok()) return doc.error();
  const nlohmann::json& j = *doc;
  Snapshot s;
  // A document that is just null skips all members and keeps Version 0, so the version check at
  // the end refuses it.
  if (!j.is_null()) {
    if (!j.is_object()) return base::Error("expected a save object");
    std::string savedAt;
    if (auto r = world::ReadMember(j, "version", s.Version); !r.ok()) return r.error();
    if (auto r = world::ReadMember(j, "savedAt", savedAt); !r.ok()) return r.error();
    // A save without a time still loads; its SavedAt stays zero.
    if (!savedAt.empty()) {
      auto t = ParseRFC3339(savedAt);
      if (!t.ok()) return base::Wrap(t.error(), "savedAt");
      s.SavedAt = *t;
    }
    if (auto r = world::ReadMember(j, "label", s.Label); !r.ok()) return r.error();
    if (const auto it = j.find("world"); it != j.end()) {
      auto w = world::DecodeWorld(*it);
      if (!w.ok()) return base::Wrap(w.error(), "world");
      s.World = std::move(*w);
    }
    if (auto r = world::ReadMember(j, "resources", s.Resources); !r.ok()) return r.error();
    if (auto r = world::ReadMember(j, "difficulty", s.Difficulty); !r.ok()) return r.error();
    // A number naming no level would be handed to the match and written into its next save.
    if (s.Difficulty < 0 || s.Difficulty > kMaxDifficulty)
      return base::Errorf("difficulty: {} out of range (0 to {})", s.Difficulty, kMaxDifficulty);
  }
  // Checked after the members, so a file with another version and a broken world reports the
  // world. A missing version is still 0 here and fails too.
  if (s.Version != kVersion)
    return base::Errorf("unsupported save version {} (need {})", s.Version, kVersion);
  return s;
}

}  // namespace

base::Result<Snapshot> LoadSnapshot(const std::string& path) {
  auto s = readSnapshot(path);
  if (!s.ok()) return s.error();
  if (s->World) s->World->Restore();
  return s;
}

base::Result<void> CheckSnapshot(const std::string& path) {
  // Restoring cannot fail: what decoding says is what loading would say.
  if (auto s = readSnapshot(path); !s.ok()) return s.error();
  return base::Ok();
}

base::Result<std::vector<SlotInfo>> ListSlots() { return ListSlotsIn(DefaultDir()); }

base::Result<std::vector<SlotInfo>> ListSlotsIn(const std::string& dir) {
  auto names = storage::ReadDir(dir);
  if (!names.ok()) {
    if (storage::IsNotExist(names.error())) return std::vector<SlotInfo>{};
    return names.error();
  }
  std::vector<SlotInfo> slots;
  for (const std::string& name : *names) {
    if (!hasExtension(name, ".json")) continue;
    SlotInfo info;
    // The extension check guarantees at least the five characters of ".json", so the subtraction
    // cannot wrap.
    info.Slot = name.substr(0, name.size() - 5);
    info.Path = JoinPath(dir, name);
    // Restoring cannot fail, so the list needs only what decoding says, not a restored world.
    if (auto snap = readSnapshot(info.Path); snap.ok()) {
      info.SavedAt = snap->SavedAt;
      info.Label = std::move(snap->Label);
    } else {
      info.Damaged = true;
    }
    slots.push_back(std::move(info));
  }
  std::stable_sort(slots.begin(), slots.end(), [](const SlotInfo& a, const SlotInfo& b) {
    // When just one of the two is damaged, a goes first exactly if b is the damaged one, whatever
    // their times.
    if (a.Damaged != b.Damaged) return b.Damaged;
    // Swapped operands put the later time first. Two damaged files both have a zero time, compare
    // equal and keep the order ReadDir gave, thanks to the stable sort.
    return b.SavedAt < a.SavedAt;
  });
  return slots;
}

}  // namespace corv::save
