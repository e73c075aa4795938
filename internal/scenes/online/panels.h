// The online screen's pages as rows: titles, texts, table rows, button rows and text fields, built from
// the controller's State, and the two lines above the panel (the player's identity with standing, and
// the match server's status). Every text the online pages show is fixed here. Nothing touches the
// network or the screen, and equal states give equal rows: the view redraws only on a difference.
//
// CleanName, the rule for display names as this page takes them, lives here too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "internal/network/session.h"
#include "internal/scenes/online/controller.h"

namespace corv::online {

// Rows a ladder page shows; paging moves by as many.
inline constexpr int kLadderPage = 15;

// How the view draws a row's text.
enum Style : int {
  StyleBody = 0,       // ordinary text and table rows
  StyleTitle = 1,      // the panel's title
  StyleMuted = 2,      // labels, statuses, footers, pitches, "Loading…"
  StyleHighlight = 3,  // busy, notice, game-link and start-hint lines
  StyleBig = 4,        // the queue clock and the opponent line
  StyleError = 5,
  StyleTableHeader = 6,
};

// The text field standing on a row.
enum Field : int {
  FieldNone = 0,
  FieldName = 1,    // display name
  FieldServer = 2,  // match-server address
  FieldCode = 3,    // room code
};

// One panel row. Exactly one kind applies, tested in this order: field, buttons, cells, text.
struct Item {
  std::string Text;
  online::Style Style = StyleBody;
  std::vector<std::string> Cells;
  std::vector<Button> Buttons;
  online::Field Field = FieldNone;

  bool operator==(const Item&) const = default;
};

// The rows of the page the state shows (the welcome page while no name is saved).
std::vector<Item> Panel(const State& st);
// The player's name, tag and standing: "Mira#4F2 · 1520 Gold".
std::string Header(const State& st);
// The match server and its status: "Official server — 12 online · 3 searching · 4 matches".
std::string StatusLine(const State& st);
// A ladder standing: "1520 · Gold · Rank #12 · 10-4", or "Placement: 3 games left · 2-0".
std::string ProfileLine(const network::Profile& p);

// The display name with white space runs made single blanks and none at the ends; 2 to 16 characters,
// each a letter or decimal digit of any script, a space, "-", "." or "_", at least two of them visible:
// the match server's rule for a new name (internal/network/names.h), refused in the server's words.
base::Result<std::string> CleanName(std::string_view name);

// The pieces, for tests.
// "Official server" for the built-in address; otherwise the host and port of a URL.
std::string serverName(std::string_view address);
// "1 match", "0 matches", "3 players".
std::string plural(int n, std::string_view word);
// "1:05" for 65 seconds.
std::string clock(int seconds);
// The faction in tables: "Immune" for race 1, the faction's name otherwise ("Unknown" past 0-2).
std::string raceName(int race);

}  // namespace corv::online
