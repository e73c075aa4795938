/*
 * Builds the in-match menu's rows and turns keys and clicks into actions for the caller to carry
 * out. The rows are made afresh from the page, the settings and the online flag at each call, so
 * the focus and the pending confirmation are plain row indexes into that list. Changing an option
 * replaces the caller's settings and reports it, while opening or leaving the options page is
 * handled here and returns no action.
 */
#include "internal/scenes/game/pausemenu.h"

#include <string>

namespace corv::game {

namespace {

struct mainRow {
  const char* label;
  const char* key;
  const char* help;
  bool warn;
  menuAction action;
};

// The order matters: an online match shows the first three rows, and coming back from the options
// puts the focus on row 1, which must stay "Options".
constexpr mainRow kOffline[] = {
    {"Resume", "Esc", "Back to the match.", false, actResume},
    {"Options", "", "Game speed, interface size, colour-blind palette and more.", false, actNone},
    {"Tech tree and controls", "F1", "What each structure unlocks, and every hotkey.", false, actHelp},
    {"Quicksave", "F5", "Save the match to the quicksave slot.", false, actQuicksave},
    {"Quickload", "F9", "Go back to the last quicksave. This match's progress since then is lost.", false,
     actQuickload},
    {"Export replay", "", "Save the match so far as a replay file. Recording stops here.", false,
     actExportReplay},
    {"Restart match", "", "Start this matchup again from the beginning.", true, actRestart},
    {"Leave match", "", "Back to the main menu. The match is lost.", true, actLeave},
};

// Shares its action with "Leave match", so it asks for confirmation in the same way.
constexpr mainRow kSurrender = {"Surrender", "", "Concede the match. It counts as a loss on the ladder.",
                                true, actLeave};

menuEntry entryOf(const mainRow& r) {
  menuEntry e;
  e.row.Label = r.label;
  e.row.Key = r.key;
  e.row.Help = r.help;
  e.row.Warn = r.warn;
  e.action = r.action;
  return e;
}

}  // namespace

// Keeps the order of the full list. A row's option number is an index into this filtered list, so
// the rows and the code that changes a setting must both use it.
std::vector<settings::Option> inMatchOptions() {
  std::vector<settings::Option> out;
  for (auto& o : settings::Options()) {
    if (o.InMatch) out.push_back(std::move(o));
  }
  return out;
}

// These actions give up the match's current progress, so they take two activations of the same
// row.
bool needsConfirm(menuAction a) { return a == actQuickload || a == actRestart || a == actLeave; }

std::vector<menuEntry> pauseMenu::entries(const settings::Settings& s) const {
  std::vector<menuEntry> out;
  if (page == pageOptions) {
    const auto opts = inMatchOptions();
    out.reserve(opts.size() + 1);
    for (size_t i = 0; i < opts.size(); i++) {
      menuEntry e;
      e.row.Label = opts[i].Label;
      e.row.Value = opts[i].Value ? opts[i].Value(s) : std::string();
      e.row.Help = opts[i].Help;
      e.option = static_cast<int>(i);
      // The row is disabled and not removed, which keeps the option numbers in step with the list.
      // It is found by its label, so a renamed option needs the same change here.
      if (online && e.row.Label == "Game speed") {
        e.row.Disabled = true;
        e.row.Help = "Online matches always run at Normal speed.";
      }
      out.push_back(std::move(e));
    }
    menuEntry back;
    back.row.Label = "Back";
    back.row.Key = "Esc";
    // The action of this row is not handed out: activating it on the options page goes through
    // Back, which returns no action.
    back.action = actResume;
    out.push_back(std::move(back));
    return out;
  }
  if (online) {
    for (int i = 0; i < 3; i++) out.push_back(entryOf(kOffline[i]));
    out.push_back(entryOf(kSurrender));
  } else {
    for (const mainRow& r : kOffline) out.push_back(entryOf(r));
  }
  // Reached on the main page alone, since the options page has already returned.
  if (confirm >= 0 && confirm < static_cast<int>(out.size())) {
    out[static_cast<size_t>(confirm)].row.Label =
        kConfirmPrefix + out[static_cast<size_t>(confirm)].row.Label;
  }
  return out;
}

hud::MenuView pauseMenu::View(const settings::Settings& s) const {
  hud::MenuView v;
  if (page == pageOptions) {
    v.Title = "Options";
  } else {
    v.Title = online ? "Menu" : "Paused";
  }
  v.Subtitle = online ? "Online: the match carries on while this is open" : "The match waits for you";
  for (auto& e : entries(s)) v.Rows.push_back(std::move(e.row));
  v.Focus = focus;
  v.Footer = kMenuFooter;
  return v;
}

// Wraps round at both ends and steps over disabled rows. With 8 rows, a delta of -1 becomes a step
// of 7, so focus 0 moves to 7. The loop makes at most n steps, so it ends even if no enabled row
// is found.
void pauseMenu::Move(int delta, const settings::Settings& s) {
  const auto rows = entries(s);
  const int n = static_cast<int>(rows.size());
  if (n > 0) {
    // A focus left outside the rows comes back in range before it moves.
    focus = ((focus % n) + n) % n;
    const int d = ((delta % n) + n) % n;
    for (int i = 0; i < n; i++) {
      focus = (focus + d) % n;
      if (!rows[static_cast<size_t>(focus)].row.Disabled) break;
    }
  }
  // Any move drops the pending confirmation, even one that ends on the same row.
  confirm = -1;
}

// One press goes up one level: from the options to the main page, and from there out of the menu.
menuAction pauseMenu::Back() {
  confirm = -1;
  if (page == pageOptions) {
    page = pageMain;
    focus = 1;
    return actNone;
  }
  return actResume;
}

// Rows that are no option, disabled rows and options that cannot be changed return no action and
// leave the settings untouched.
menuAction pauseMenu::Step(int delta, settings::Settings& s) {
  const auto rows = entries(s);
  if (focus < 0 || focus >= static_cast<int>(rows.size())) return actNone;
  const menuEntry& e = rows[static_cast<size_t>(focus)];
  if (e.option < 0 || e.row.Disabled) return actNone;
  const auto opts = inMatchOptions();
  if (e.option >= static_cast<int>(opts.size()) || !opts[static_cast<size_t>(e.option)].Change)
    return actNone;
  s = opts[static_cast<size_t>(e.option)].Change(s, delta);
  return actChanged;
}

// The order of the checks matters. Disabled rows stop first, an option row counts as one step
// forward, and the page changes come before the confirmation.
menuAction pauseMenu::Activate(settings::Settings& s) {
  const auto rows = entries(s);
  if (focus < 0 || focus >= static_cast<int>(rows.size())) return actNone;
  const menuEntry& e = rows[static_cast<size_t>(focus)];
  if (e.row.Disabled) return actNone;
  if (e.option >= 0) return Step(+1, s);
  if (page == pageMain && e.row.Label == "Options") {
    page = pageOptions;
    focus = 0;
    confirm = -1;
    return actNone;
  }
  if (page == pageOptions) return Back();
  // The first activation only marks the row; the second, with the focus still there, falls through
  // and returns the action.
  if (needsConfirm(e.action) && confirm != focus) {
    confirm = focus;
    return actNone;
  }
  confirm = -1;
  return e.action;
}

menuAction pauseMenu::Click(int row, int arrow, settings::Settings& s) {
  // The confirmation belongs to the old row, so a click elsewhere drops it, while a second click
  // on the same row confirms. It has to be compared before the focus is overwritten.
  if (row != focus) confirm = -1;
  focus = row;
  if (arrow != 0) return Step(arrow, s);
  return Activate(s);
}

}  // namespace corv::game
