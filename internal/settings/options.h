// The options table: every option the player can change, with its label, help text, how its
// value is shown and how one step left or right changes it. The options screen and the pause
// menu's options page are both built from it, so they always agree. Rows work on copies of
// Settings and never touch the store; the screens Get, apply a row's Change, Set and Save.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/settings/settings.h"

namespace corv::settings {

struct Option {
  std::string Label;
  std::string Help;  // shown for the focused row
  // The current value as the row shows it.
  std::function<std::string(const Settings&)> Value;
  // The settings after one step: -1 left, +1 right or activate. Only the row's field changes.
  std::function<Settings(Settings, int)> Change;
  bool InMatch = false;  // offered on the pause menu's options page
};

// The nine rows, in display order; a new list on every call.
std::vector<Option> Options();

}  // namespace corv::settings
