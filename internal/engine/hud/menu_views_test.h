// Menu views as the pause menu and the options scene fill them, for pictures and benchmarks.
#pragma once

#include "internal/engine/hud/menu.h"

namespace corv::hud::testviews {

// The pause menu: eight rows, the focus on the game-speed value row.
inline MenuView pauseMenu() {
  // Rows are filled by position: label, value, key, help, disabled, warn. Reordering the fields of
  // MenuRow would silently shift these strings.
  MenuView v;
  v.Title = "Paused";
  v.Subtitle = "Aortic Ring  ·  14:32";
  // The rows mix the looks a picture should show: plain rows with and without a key, one with a
  // value, a disabled one and a warning one.
  v.Rows = {
      {"Resume", "", "Esc", "", false, false},
      {"Game speed", "Normal", "", "How fast the match runs. Faster speeds shorten every timer alike.", false,
       false},
      {"Options", "", "", "", false, false},
      {"Help", "", "F1", "", false, false},
      {"Quicksave", "", "F5", "", false, false},
      {"Quickload", "", "F9", "", true, false},
      {"Export replay", "", "", "", false, false},
      {"Surrender", "", "", "Concede the match. Your structures are lost.", false, true},
  };
  // Row 1 has both a value and help, so the active plate, the arrows and the help line appear
  // together.
  v.Focus = 1;
  v.Footer = "↑ ↓  choose     ← →  change     Enter  select     Esc  resume";
  return v;
}

// The options scene: a long list of values.
inline MenuView optionsList() {
  MenuView v;
  v.Title = "Options";
  v.Subtitle = "Changes are saved as you make them";
  // Eighteen label and value pairs; with the two rows added afterwards the list has twenty. At
  // 1920 × 1080 and scale 1 that gives 790 / 20 - 10 = 29, so the rows take the minimum height of
  // 34.
  const char* rows[][2] = {
      {"Scroll speed", "8"},           {"Edge scrolling", "On"},         {"Music volume", "60%"},
      {"Effects volume", "80%"},       {"Game speed", "Normal"},         {"Interface size", "100%"},
      {"Colour-blind palette", "Off"}, {"Reduce flashing", "Off"},       {"Full screen", "On"},
      {"Player name", "Ketterling"},   {"Server address", "Default"},    {"Player tag", "KTR"},
      {"Show frame counter", "Off"},   {"Confirm surrender", "On"},      {"Minimap terrain", "On"},
      {"Health bars", "Damaged"},      {"Camera follows alerts", "Off"}, {"Tooltips", "Full"},
  };
  for (auto& r : rows) v.Rows.push_back({r[0], r[1], "", "", false, false});
  v.Rows.push_back({"Reset to defaults", "", "", "Puts every option back as it was first.", false, true});
  v.Rows.push_back({"Back", "", "Esc", "", false, false});
  // Indexes the finished list, so it has to follow the loop; inserting a pair before the palette
  // row means changing this index and Focus together.
  v.Rows[6].Help = "Team colours the eye tells apart without red and green.";
  v.Focus = 6;
  v.Footer = "← →  change     Enter  select     Esc  back";
  return v;
}

}  // namespace corv::hud::testviews
