// The in-match menu's model: which rows each page shows, where the focus is, which row waits for a
// second activation, and what an activation asks the match scene to do. It owns no window, no key
// and no drawing: the match scene makes a fresh one at every opening, forwards the keys and clicks
// to its operations, and carries out what they return; the frame loop turns View into the game
// menu panel's picture.
//
// Every operation rebuilds the current page's rows from the settings it is given, so the rows
// always show the settings of that moment. Step, Activate and Click take the caller's copy of the
// settings and, when they return actChanged, have replaced it with the changed settings.
#pragma once

#include <vector>

#include "internal/engine/hud/menu.h"
#include "internal/settings/options.h"
#include "internal/settings/settings.h"

namespace corv::game {

enum menuPage : int {
  pageMain = 0,
  pageOptions = 1,
};

// What an activation asks the match scene to do.
enum menuAction : int {
  actNone = 0,
  actResume = 1,        // close the menu and resume
  actHelp = 2,          // close the menu and open the help overlay
  actQuicksave = 3,     // close the menu and quicksave
  actQuickload = 4,     // close the menu and load the quicksave
  actRestart = 5,       // close the menu and restart the match
  actExportReplay = 6,  // close the menu and export the replay
  actLeave = 7,         // close the menu and leave (offline) or surrender (online)
  actChanged = 8,       // store, save and apply the settings the operation changed
};

// One row as the model builds it.
struct menuEntry {
  hud::MenuRow row;
  menuAction action = actNone;
  int option = -1;  // on the options page, the row's index among the in-match options
};

inline constexpr const char* kConfirmPrefix = "Press again to confirm: ";
inline constexpr const char* kMenuFooter =
    "\u2191 \u2193 choose    \u2190 \u2192 change    Enter select    Esc back";

// The options offered in a match, in the options table's order.
std::vector<settings::Option> inMatchOptions();

// Quickload, restart and leave need a second activation.
bool needsConfirm(menuAction a);

struct pauseMenu {
  bool online = false;
  menuPage page = pageMain;
  int focus = 0;
  int confirm = -1;  // the armed row; -1 when none

  // The rows of the current page for s.
  std::vector<menuEntry> entries(const settings::Settings& s) const;
  // What the panel shows for s.
  hud::MenuView View(const settings::Settings& s) const;

  // Moves the focus by delta (+1 or -1), wrapping and passing over disabled rows; disarms.
  void Move(int delta, const settings::Settings& s);
  // Esc: from the options page to the main page ("Options" focused) giving actNone; on the main
  // page actResume. Disarms.
  menuAction Back();
  // Left (-1) or Right (+1) on the focused row: changes an option row's setting in s.
  menuAction Step(int delta, settings::Settings& s);
  // Enter or Space on the focused row.
  menuAction Activate(settings::Settings& s);
  // A left click on row, on its left (-1) or right (+1) arrow or on the row itself (0).
  menuAction Click(int row, int arrow, settings::Settings& s);
};

}  // namespace corv::game
