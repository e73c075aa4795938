/*
 * Turns one State into the rows and lines the online screen draws, keeping nothing between calls.
 * Panel shows the welcome page while the name is empty; otherwise it hands a shared row list to
 * one page builder and then appends the busy and error rows itself. The builders return early for
 * their in-session, failed, loading or empty views, and Panel's closing rows still follow. Header
 * and StatusLine are built apart from the rows, while ProfileLine serves both the ranked and the
 * profile page. CleanName stands alone and leaves its rule to the network package.
 */
#include "internal/scenes/online/panels.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "internal/ai/bot.h"
#include "internal/domain/unit/unit.h"
#include "internal/network/names.h"

namespace corv::online {

namespace {

constexpr size_t kHistoryRows = 12;  // recent matches the profile shows

// The longest error the status line shows whole, and where a longer one is cut.
constexpr size_t kStatusErrMax = 60;
// 57 bytes and the three-byte "…" come to 60, the length of the longest error shown whole.
constexpr size_t kStatusErrCut = 57;

// This and the next three makers each fill one kind of row and leave the other kinds' members
// empty. A row with two kinds filled would be taken for whichever is tested first.
Item text(std::string t, Style s) {
  Item it;
  it.Text = std::move(t);
  it.Style = s;
  return it;
}

Item field(Field f) {
  Item it;
  it.Field = f;
  return it;
}

Item buttons(std::vector<Button> b) {
  Item it;
  it.Buttons = std::move(b);
  return it;
}

Item cells(std::vector<std::string> c, Style s) {
  Item it;
  it.Cells = std::move(c);
  it.Style = s;
  return it;
}

// What arg means depends on the action: a race for ActRace, the wanted state (1 or 0) for
// ActReady, and 0 where the action needs none. active marks the button as the current choice.
Button button(std::string label, Action act, int arg = 0, bool active = false) {
  return Button{std::move(label), act, arg, active};
}

Item refreshRow() { return buttons({button("Refresh", ActRefresh)}); }

// The number is cast unchecked, so values outside 0 to 2 rely on unit::String, which answers
// "Unknown" for them. RaceRandom reads so too.
std::string factionName(int race) { return std::string(unit::String(static_cast<unit::Race>(race))); }

std::string levelName(int level) { return std::string(ai::String(static_cast<ai::Difficulty>(level))); }

// An empty status adds no row at all, so the rows below it move up.
void appendStatus(std::vector<Item>& rows, const network::Lobby& lobby) {
  if (!lobby.Status.empty()) rows.push_back(text(lobby.Status, StyleMuted));
}

// title is false on the welcome page, which has put its own title above. The field rows say only
// which field stands there, not what is typed in it.
void settingsPanel(std::vector<Item>& rows, bool title) {
  if (title) rows.push_back(text("Name & Server", StyleTitle));
  rows.push_back(text("Name (2–16 letters, digits, spaces, - _ .)", StyleMuted));
  rows.push_back(field(FieldName));
  rows.push_back(text("Match server", StyleMuted));
  rows.push_back(field(FieldServer));
  rows.push_back(buttons({button("Save", ActSaveIdentity)}));
  rows.push_back(text("A private key made on this device keeps your ladder profile yours.", StyleMuted));
}

// The button whose race equals the argument is marked active; a number that fits none of the four
// leaves them all unmarked.
Item raceRow(int race) {
  return buttons({
      button("Rivuziva", ActRace, 0, race == 0),
      button("Rirudi Viruzezo", ActRace, 1, race == 1),
      button("Vavuzoviv", ActRace, 2, race == 2),
      button("Random", ActRace, RaceRandom, race == RaceRandom),
  });
}

// An unknown race gives an empty text, and raceChoice still adds its row, so the page keeps the
// same number of rows.
std::string factionPitch(int race) {
  switch (race) {
    case 0:
      return "Demanding · ambush predators that weave the battlefield";
    case 1:
      return "Straightforward · living tissue that heals itself and learns";
    case 2:
      return "Moderate · a machine army that runs on power and trades well";
    case RaceRandom:
      return "A faction chosen for you each match";
    default:
      return "";
  }
}

void raceChoice(std::vector<Item>& rows, int race) {
  rows.push_back(text("Faction", StyleMuted));
  rows.push_back(raceRow(race));
  rows.push_back(text(factionPitch(race), StyleMuted));
}

// The first taken seat other than the player's own.
const network::Seat* opponent(const network::Lobby& lobby) {
  // The result points into lobby.Seats, so it holds only while that list lives unchanged. It is
  // null when no other seat is taken.
  for (const network::Seat& s : lobby.Seats) {
    if (s.Taken && s.Slot != lobby.Slot) return &s;
  }
  return nullptr;
}

// The bot test comes first, so a bot is shown by its level even if it has a name. Slots count from
// 0, so a nameless player in slot 1 is "Player 2".
std::string seatName(const network::Seat& s) {
  if (s.Bot) return "Bot (" + levelName(s.Difficulty) + ")";
  if (!s.Name.empty()) return s.Name;
  return fmt::format("Player {}", s.Slot + 1);
}

// Gives four cells, to match the table header in customPanel. Slot 0 is tested before Ready, so
// the host's row reads "Host" whether that seat is ready or not.
std::vector<std::string> seatRow(bool own, const network::Seat& s) {
  if (!s.Taken) return {std::to_string(s.Slot + 1), "Open", "", "Waiting for a player"};
  std::string name = seatName(s);
  if (own) name += " (you)";
  std::string state;
  if (s.Bot) {
    state = "";
  } else if (s.Slot == 0) {
    state = "Host";
  } else if (s.Ready) {
    state = "Ready";
  } else {
    state = "Not ready";
  }
  // This overrides "Host", "Ready" and "Not ready" alike, but not in the player's own row, and
  // bots have no connection to lose.
  if (!s.Bot && !s.Connected && !own) state = "Disconnected";
  return {std::to_string(s.Slot + 1), std::move(name), raceName(s.Race), std::move(state)};
}

// The first seat in list order that holds up the start decides the hint, so an open seat listed
// before an unready guest wins. The player's own seat is skipped, and a bot counts as ready.
std::string startHint(const network::Lobby& lobby) {
  for (const network::Seat& s : lobby.Seats) {
    if (s.Slot == lobby.Slot) continue;
    if (!s.Taken) return "Waiting for an opponent to join — or start against a bot";
    if (!s.Bot && !s.Ready) return "Waiting for " + seatName(s) + " to be ready";
  }
  return "Everyone is ready";
}

// Has three views: searching, opponent found, and the idle page. The faction buttons and the
// notice belong to the idle page alone, so neither session view offers a change of faction.
void rankedPanel(std::vector<Item>& rows, const State& st) {
  const network::Lobby& lobby = st.Lobby;
  if (st.InSession && lobby.Searching) {
    rows.push_back(text("Searching for an opponent…", StyleTitle));
    rows.push_back(text(clock(lobby.Queue.Seconds), StyleBig));
    rows.push_back(text(plural(lobby.Queue.Players, "player") + " in the queue", StyleBody));
    rows.push_back(text(fmt::format("Matching ratings within ±{}", lobby.Queue.Window), StyleBody));
    rows.push_back(text("Playing as " + factionName(st.Race), StyleMuted));
    appendStatus(rows, lobby);
    rows.push_back(buttons({button("Cancel", ActCancel)}));
    return;
  }
  if (st.InSession) {
    rows.push_back(text("Opponent found", StyleTitle));
    // The opponent line is left out when no other seat is taken, and a rating of 0 or below is
    // left off it. The faction comes from factionName, so race 1 has its full name here and not
    // the "Immune" of the tables.
    if (const network::Seat* s = opponent(lobby)) {
      std::string line = "vs " + seatName(*s);
      if (s->Rating > 0) line += fmt::format(" ({})", s->Rating);
      line += " — " + factionName(s->Race);
      rows.push_back(text(std::move(line), StyleBig));
    }
    rows.push_back(text(lobby.Link.empty() ? "Starting the match…" : lobby.Link, StyleHighlight));
    appendStatus(rows, lobby);
    rows.push_back(buttons({button("Cancel", ActCancel)}));
    return;
  }
  rows.push_back(text("Ranked Quick Match", StyleTitle));
  rows.push_back(text("A rated 1v1 against an opponent near your skill.", StyleBody));
  if (st.Profile) rows.push_back(text("Your standing: " + ProfileLine(*st.Profile), StyleMuted));
  if (!st.Notice.empty()) rows.push_back(text(st.Notice, StyleHighlight));
  raceChoice(rows, st.Race);
  rows.push_back(buttons({button("Find Match", ActQueue)}));
}

void customPanel(std::vector<Item>& rows, const State& st) {
  const network::Lobby& lobby = st.Lobby;
  if (st.InSession) {
    rows.push_back(text("Room " + lobby.Code, StyleTitle));
    // The link text waits for Started here, whereas the ranked page shows it as soon as it is
    // there.
    if (lobby.Started && !lobby.Link.empty()) rows.push_back(text(lobby.Link, StyleHighlight));
    appendStatus(rows, lobby);
    if (lobby.Host) rows.push_back(text("Share this code with your opponent", StyleMuted));
    rows.push_back(cells({"Seat", "Player", "Faction", ""}, StyleTableHeader));
    // Picked up from the player's own seat while the table is built, and used below to choose the
    // guest's button. It stays false if no seat matches lobby.Slot.
    bool ready = false;
    for (const network::Seat& s : lobby.Seats) {
      const bool own = s.Slot == lobby.Slot;
      if (own) ready = s.Ready;
      rows.push_back(cells(seatRow(own, s), StyleBody));
    }
    rows.push_back(text("Your faction", StyleMuted));
    // The buttons mark st.Race while the table shows each seat's Race, so the two can differ for
    // the player's own seat.
    rows.push_back(raceRow(st.Race));
    if (lobby.Host) {
      rows.push_back(text(startHint(lobby), StyleHighlight));
      rows.push_back(buttons({
          button("Start", ActStart),
          button("Start vs Bot", ActStartBots),
          button("Bot: " + levelName(st.BotLevel), ActBotLevel),
      }));
    } else if (ready) {
      // The argument is the state asked for, not the present one: 0 takes readiness back, and the
      // other branch sends 1 to declare it.
      rows.push_back(buttons({button("Not Ready", ActReady, 0, true)}));
    } else {
      rows.push_back(buttons({button("Ready", ActReady, 1)}));
    }
    rows.push_back(buttons({button("Leave Room", ActLeaveRoom)}));
    return;
  }
  rows.push_back(text("Custom Game", StyleTitle));
  rows.push_back(text("Host a room and share its code, or join a friend's.", StyleBody));
  if (!st.Notice.empty()) rows.push_back(text(st.Notice, StyleHighlight));
  raceChoice(rows, st.Race);
  rows.push_back(buttons({button("Host Game", ActHost)}));
  rows.push_back(text("Room code", StyleMuted));
  rows.push_back(field(FieldCode));
  rows.push_back(buttons({button("Join Game", ActJoin)}));
}

void ladderPanel(std::vector<Item>& rows, const State& st) {
  rows.push_back(text("Ladder — Top 100", StyleTitle));
  // The error is tested before the ladder, so a failed refresh hides entries loaded earlier. It
  // offers Refresh, which the loading view does not.
  if (!st.LadderErr.empty()) {
    rows.push_back(text(st.LadderErr, StyleError));
    rows.push_back(refreshRow());
    return;
  }
  if (!st.Ladder) {
    rows.push_back(text("Loading…", StyleMuted));
    return;
  }
  const auto& entries = st.Ladder->Entries;
  // Capping the size at INT32_MAX keeps the cast to int from overflowing.
  const int n = static_cast<int>(std::min<size_t>(entries.size(), static_cast<size_t>(INT32_MAX)));
  if (n == 0) {
    rows.push_back(text("Nobody has finished placement yet — be the first.", StyleBody));
    rows.push_back(refreshRow());
    return;
  }
  // Any offset is pulled onto the list and then down to the start of its page. With 31 entries, 44
  // becomes 30 and stays there, 16 becomes 15, and -20 becomes 0. The clamp needs n to be at least
  // 1, which the return above ensures.
  int first = std::clamp(st.LadderOffset, 0, n - 1);
  first -= first % kLadderPage;
  // last is one past the final row, so the footer can print it unchanged as a count from 1: first
  // 30 and last 31 give "31–31 of 31".
  const int last = std::min(n, first + kLadderPage);
  rows.push_back(cells({"#", "Player", "League", "Rating", "W-L"}, StyleTableHeader));
  for (int i = first; i < last; ++i) {
    const LeaderboardEntry& e = entries[static_cast<size_t>(i)];
    rows.push_back(cells({std::to_string(e.Rank), e.Name + "#" + e.Tag, e.League, std::to_string(e.Rating),
                          fmt::format("{}-{}", e.Wins, e.Losses)},
                         StyleBody));
  }
  rows.push_back(text(fmt::format("{}–{} of {}", first + 1, last, n), StyleMuted));
  std::vector<Button> nav;
  if (first > 0) nav.push_back(button("Previous", ActLadderPrev));
  if (last < n) nav.push_back(button("Next", ActLadderNext));
  nav.push_back(button("Refresh", ActRefresh));
  rows.push_back(buttons(std::move(nav)));
}

void profilePanel(std::vector<Item>& rows, const State& st) {
  // A missing tag is tested before any error or loaded page, so neither is shown to a player who
  // has none.
  if (st.Tag.empty()) {
    rows.push_back(text(st.Name, StyleTitle));
    rows.push_back(text("Play a ranked game to get on the ladder.", StyleBody));
    return;
  }
  rows.push_back(text(st.Name + "#" + st.Tag, StyleTitle));
  if (!st.ProfileErr.empty()) {
    rows.push_back(text(st.ProfileErr, StyleError));
    rows.push_back(refreshRow());
    return;
  }
  if (!st.ProfilePage) {
    rows.push_back(text("Loading…", StyleMuted));
    return;
  }
  const ProfilePage& page = *st.ProfilePage;
  rows.push_back(text(ProfileLine(page.Profile), StyleHighlight));
  if (page.History.empty()) {
    rows.push_back(text("No ranked games yet.", StyleBody));
    rows.push_back(refreshRow());
    return;
  }
  rows.push_back(text("Recent matches", StyleMuted));
  rows.push_back(cells({"Result", "Opponent", "Factions", "Length", "Rating"}, StyleTableHeader));
  // Takes the first 12 records in the order the list holds them; nothing is sorted here.
  const size_t shown = std::min(page.History.size(), kHistoryRows);
  for (size_t i = 0; i < shown; ++i) {
    const MatchRecord& m = page.History[i];
    // The "+" in the format gives gains a sign as well: 12 prints as "+12" and -9 as "-9".
    rows.push_back(cells({m.Won ? "Won" : "Lost", m.Opponent, raceName(m.Race) + " vs " + raceName(m.OppRace),
                          clock(m.Seconds), fmt::format("{:+d}", m.Delta)},
                         StyleBody));
  }
  rows.push_back(refreshRow());
}

}  // namespace

std::vector<Item> Panel(const State& st) {
  std::vector<Item> rows;
  // The fullest ladder page has 19 rows (title, header, 15 entries, footer, buttons), or 21 with
  // busy and error, so 32 spares it a regrowth. Longer lists still fit.
  rows.reserve(32);
  // Without a name the page choice does not count and st.Busy is not shown; only the error
  // follows.
  if (st.Name.empty()) {
    rows.push_back(text("Welcome to Corvalinth online", StyleTitle));
    rows.push_back(text("Choose the name other players will see.", StyleBody));
    settingsPanel(rows, false);
    if (!st.Err.empty()) rows.push_back(text(st.Err, StyleError));
    return rows;
  }
  switch (st.Page) {
    case PageRanked:
      rankedPanel(rows, st);
      break;
    case PageCustom:
      customPanel(rows, st);
      break;
    case PageLadder:
      ladderPanel(rows, st);
      break;
    case PageProfile:
      profilePanel(rows, st);
      break;
    // Takes every page value without a case above, so an unknown number shows the identity page
    // and not an empty panel.
    default:
      settingsPanel(rows, true);
      break;
  }
  if (!st.Busy.empty()) rows.push_back(text(st.Busy, StyleHighlight));
  if (!st.Err.empty()) rows.push_back(text(st.Err, StyleError));
  return rows;
}

std::string Header(const State& st) {
  std::string h = st.Name;
  if (!st.Tag.empty()) h += "#" + st.Tag;
  if (!st.Profile) return h;
  const network::Profile& p = *st.Profile;
  if (p.League.empty() || p.PlacementLeft != 0) {
    h += fmt::format(" · Placement ({} left)", p.PlacementLeft);
  } else {
    h += fmt::format(" · {} {}", p.Rating, p.League);
  }
  return h;
}

// The rating shows only with a league and no placement games left; otherwise the count of games
// left takes its place. A rank of 0 or below is left out.
std::string ProfileLine(const network::Profile& p) {
  const std::string wl = fmt::format("{}-{}", p.Wins, p.Losses);
  if (!p.League.empty() && p.PlacementLeft <= 0) {
    std::string line = fmt::format("{} · {}", p.Rating, p.League);
    if (p.Rank > 0) line += fmt::format(" · Rank #{}", p.Rank);
    return line + " · " + wl;
  }
  return fmt::format("Placement: {} games left · {}", p.PlacementLeft, wl);
}

// An error wins over a status that is also present, and with neither the line says that the check
// is still under way.
std::string StatusLine(const State& st) {
  const std::string s = serverName(st.Server);
  if (!st.StatusErr.empty()) {
    std::string_view err = st.StatusErr;
    if (err.size() <= kStatusErrMax) return s + " — unreachable: " + std::string(err);
    // Cut at a code point's start, never inside one (at most three continuation bytes back).
    size_t cut = kStatusErrCut;
    // err[cut] is the first byte dropped. If it is a continuation byte, its character began
    // earlier and cut moves back to that start: a two-byte character at 56 and 57 moves cut from
    // 57 to 56. The text is longer than 60 bytes here, so the index is in range.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(err[cut]) & 0xC0) == 0x80; ++back)
      --cut;
    return s + " — unreachable: " + std::string(err.substr(0, cut)) + "…";
  }
  if (st.Status) {
    return fmt::format("{} — {} online · {} searching · {}", s, st.Status->Online, st.Status->Queued,
                       plural(st.Status->Playing, "match"));
  }
  return s + " — checking…";
}

std::string serverName(std::string_view address) {
  if (address == network::DefaultServerURL) return "Official server";
  // The scheme has to go first: otherwise the search for "/" would stop at the one in "://" and
  // leave only "ws:".
  if (size_t p = address.find("://"); p != std::string_view::npos) address.remove_prefix(p + 3);
  // Stops at "/" or "?", whichever comes first, since a query may follow the host with no path
  // between. The port stays.
  if (size_t p = address.find_first_of("/?"); p != std::string_view::npos) address = address.substr(0, p);
  return std::string(address);
}

std::string plural(int n, std::string_view word) {
  if (n == 1) return "1 " + std::string(word);
  // The length test guards the subtraction, which would wrap around for a shorter word and make
  // substr throw.
  if (word.size() >= 2 && word.substr(word.size() - 2) == "ch") return fmt::format("{} {}es", n, word);
  return fmt::format("{} {}s", n, word);
}

// Minutes are not carried into hours: 65 gives "1:05" and 3600 gives "60:00".
std::string clock(int seconds) { return fmt::format("{}:{:02d}", seconds / 60, seconds % 60); }

std::string raceName(int race) {
  if (race == 1) return "Immune";
  return factionName(race);
}

base::Result<std::string> CleanName(std::string_view name) {
  // The match server's rule for a name taken now, so that what this page saves the server also seats.
  auto clean = network::CleanName(name);
  // The second check gets the cleaned name, not the typed one. Its own value is not used, only
  // whether it refuses; the cleaned name is what goes back.
  if (!clean) return clean.error();
  if (auto shown = network::CheckNewName(*clean); !shown) return shown.error();
  return clean;
}

}  // namespace corv::online
