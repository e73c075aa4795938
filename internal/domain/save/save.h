// Save files: a whole match (or a map made in the editor) in one indented JSON file, one file per
// slot in the "saves" folder of the player's game folder, and the slot list of the load-game
// screen. Files are reached only through the storage seam.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/save/timestamp.h"
#include "internal/domain/world/world.h"

namespace corv::save {

// The only format version there is.
inline constexpr int kVersion = 1;
// The slot of quicksave and quickload, and its label.
inline constexpr std::string_view kQuicksaveSlot = "quicksave";
inline constexpr std::string_view kQuicksaveLabel = "Quicksave";
// The label of a map saved by the editor.
inline constexpr std::string_view kCustomMapLabel = "Custom map";
// The largest save file that is read at all: a late-game save is well under a megabyte, so
// anything near this size is damaged or hostile, and reading it whole would cost its size in
// memory several times over.
inline constexpr uint64_t kMaxFileBytes = uint64_t{64} << 20;

// The difficulties a save may hold run from 0 to this (see Snapshot::Difficulty); loading
// refuses a file with any other.
inline constexpr int kMaxDifficulty = 2;

// One save file's content, written in this order as "version", "savedAt", "label", "world",
// "resources" (left out when absent) and "difficulty" (left out when 0).
struct Snapshot {
  int Version = 0;
  Timestamp SavedAt;  // zero until saved
  std::string Label;
  std::unique_ptr<world::World> World;                 // null when absent
  std::optional<resource::PlayerResources> Resources;  // the local player's, at saving
  int Difficulty = 0;                                  // of the computer opponents: 0 medium, 1 easy, 2 hard
};

// One entry of a slot list.
struct SlotInfo {
  std::string Slot;      // the file name without ".json"
  std::string Path;      // the folder joined with the file name
  Timestamp SavedAt;     // zero when the file could not be loaded
  std::string Label;     // empty when the file could not be loaded
  bool Damaged = false;  // LoadSnapshot would refuse the file
};

// Writes the snapshot to path, replacing any file there. A Version of 0 becomes 1 and a zero
// SavedAt becomes now, in the caller's snapshot too. Nothing is written when encoding fails.
base::Result<void> SaveSnapshot(Snapshot& s, const std::string& path);

// Reads a save file. A file larger than kMaxFileBytes is refused before it is read; a version
// other than 1 or a difficulty outside 0 to kMaxDifficulty is refused; otherwise its world, if
// any, is restored and ready to be stepped.
base::Result<Snapshot> LoadSnapshot(const std::string& path);
// The error LoadSnapshot would give for the file, or none; the world is decoded and checked but
// never restored (no grid, fog or fields are built).
base::Result<void> CheckSnapshot(const std::string& path);

// The JSON text of a snapshot, as SaveSnapshot writes it (the snapshot is taken as it stands).
base::Result<std::string> Encode(const Snapshot& s);

// "<home>/.corvalinth/saves", or ".corvalinth-saves" in the working directory without a home.
std::string DefaultDir();
// The file of a slot in the saves folder. A slot is a plain file name: empty names, names
// with '/', '\\' or a NUL, names with "..", and names starting with a dot are refused.
base::Result<std::string> SlotPath(std::string_view slot);

// The slots of the saves folder, latest first.
base::Result<std::vector<SlotInfo>> ListSlots();
// Every "*.json" file of dir, loadable or not: the loadable ones latest first, then the damaged
// ones (Damaged, a zero time and an empty label); equal times keep the order of the names. A
// folder that does not exist has no slots. Each file is checked as CheckSnapshot does, so a file
// LoadSnapshot would refuse lists as damaged, but no world is restored.
base::Result<std::vector<SlotInfo>> ListSlotsIn(const std::string& dir);

// dir joined with name by one separator.
std::string JoinPath(std::string_view dir, std::string_view name);
// The user's home directory, or nothing when it cannot be determined.
std::optional<std::string> HomeDir();

}  // namespace corv::save
