/*
 * Checks the online pages by printing each row as one line of text and comparing pages, whole or
 * in part, with the lines expected. A test builds a State from named(), seat() or profile(),
 * passes it through rows(), which calls Panel, and compares the result. Button rows print their
 * action and argument as numbers, so the expected lines also pin the numbers of those enums. The
 * later tests call Header, ProfileLine, StatusLine, the small word helpers and CleanName directly.
 * None of it needs a controller or a server.
 */
#include "internal/scenes/online/panels.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corv::online {
namespace {

using Lines = std::vector<std::string>;

// One line per row, so a whole page reads as a list: "title: Room AB3K9", "[Ready 7/1]", "| 1 | Ann |".
std::string row(const Item& it) {
  // The kinds are tested in the order that Item lays down: field, buttons, cells, text. A row with
  // two kinds filled is therefore printed as the one that counts.
  if (it.Field != FieldNone) return fmt::format("field {}", static_cast<int>(it.Field));
  if (!it.Buttons.empty()) {
    std::string s;
    for (const Button& b : it.Buttons) {
      // Prints label, action number and argument, with " *" on an active button: "[Random 1/-1 *]"
      // is action 1 with argument -1, now chosen.
      s += fmt::format("[{} {}/{}{}]", b.Label, static_cast<int>(b.Act), b.Arg, b.Active ? " *" : "");
    }
    return s;
  }
  // Indexed by the Style number, so the names must stand in the enum's order, and a new style
  // needs a name here or the lookup runs past the end.
  static const char* styles[] = {"body", "title", "muted", "highlight", "big", "error", "header"};
  if (!it.Cells.empty()) {
    std::string s = std::string(styles[it.Style]) + " |";
    for (const std::string& c : it.Cells) s += " " + c + " |";
    return s;
  }
  return std::string(styles[it.Style]) + ": " + it.Text;
}

Lines rows(const State& st) {
  Lines out;
  for (const Item& it : Panel(st)) out.push_back(row(it));
  return out;
}

// The name gets a test past the welcome page. Page is left at its default, which is the ranked
// page, so tests of other pages set it themselves.
State named() {
  State st;
  st.Name = "Mira";
  st.Server = network::DefaultServerURL;
  return st;
}

// Makes a taken seat with a person in it. Open seats and bots are built by hand where a test needs
// them. connected defaults to true because a false one turns another player's state into
// "Disconnected".
network::Seat seat(int slot, std::string name, int race, bool ready, bool connected = true) {
  network::Seat s;
  s.Slot = slot;
  s.Name = std::move(name);
  s.Race = race;
  s.Ready = ready;
  s.Taken = true;
  s.Connected = connected;
  return s;
}

// The race row with race 2 active, so it fits only states whose Race is 2. It is a list of one
// line so that it can be spliced into the expected pages.
const Lines kRaceRow = {"[Rivuziva 1/0][Rirudi Viruzezo 1/1][Vavuzoviv 1/2 *][Random 1/-1]"};

TEST(Panel, WelcomePageWhateverThePageAndWithoutBusyRow) {
  const Lines want = {
      "title: Welcome to Corvalinth online",
      "body: Choose the name other players will see.",
      "muted: Name (2–16 letters, digits, spaces, - _ .)",
      "field 1",
      "muted: Match server",
      "field 2",
      "[Save 13/0]",
      "muted: A private key made on this device keeps your ladder profile yours.",
      "error: names are 2 to 16 characters",
  };
  // Neither the known pages nor odd values such as 9 and -1 may change the welcome page. Busy is
  // set as well, and the expected lines have no row for it.
  for (int page : {0, 1, 2, 3, 4, 9, -1}) {
    SCOPED_TRACE(page);
    State st;
    st.Page = static_cast<Page>(page);
    st.Busy = "Connecting to the ranked queue…";
    st.Err = "names are 2 to 16 characters";
    EXPECT_EQ(rows(st), want);
  }
}

TEST(Panel, IdentityPageHasTitleBusyAndErrorRows) {
  State st = named();
  // 7 has no case in Panel's switch and lands in its default, the identity page. Unlike the
  // welcome page, it shows the busy row, and the error comes after it.
  st.Page = static_cast<Page>(7);
  st.Busy = "Opening a room…";
  st.Err = "not connected to the server";
  const Lines want = {
      "title: Name & Server",
      "muted: Name (2–16 letters, digits, spaces, - _ .)",
      "field 1",
      "muted: Match server",
      "field 2",
      "[Save 13/0]",
      "muted: A private key made on this device keeps your ladder profile yours.",
      "highlight: Opening a room…",
      "error: not connected to the server",
  };
  EXPECT_EQ(rows(st), want);
}

// Sets every optional row of the idle page, to fix their order: standing, then notice, then the
// faction choice with the pitch for race 2.
TEST(Panel, RankedPageOutsideASession) {
  State st = named();
  st.Race = 2;
  st.Notice = "Last match: Victory";
  network::Profile p;
  p.Rating = 1520;
  p.League = "Gold";
  p.Rank = 12;
  p.Wins = 10;
  p.Losses = 4;
  st.Profile = p;
  Lines want = {
      "title: Ranked Quick Match",
      "body: A rated 1v1 against an opponent near your skill.",
      "muted: Your standing: 1520 · Gold · Rank #12 · 10-4",
      "highlight: Last match: Victory",
      "muted: Faction",
  };
  want.insert(want.end(), kRaceRow.begin(), kRaceRow.end());
  want.push_back("muted: Moderate · a machine army that runs on power and trades well");
  want.push_back("[Find Match 2/0]");
  EXPECT_EQ(rows(st), want);
}

TEST(Panel, SearchingView) {
  struct Case {
    int race;
    int seconds;
    int players;
    std::string playingAs, clock, queue;
  };
  // The times lie on both sides of a full minute, and the player counts take in the singular and
  // zero. Race -1 reads "Unknown" here because this line names the faction through factionName,
  // which has no word for a random choice.
  const Case cases[] = {
      {-1, 59, 1, "Playing as Unknown", "0:59", "1 player in the queue"},
      {0, 60, 0, "Playing as Rivuziva", "1:00", "0 players in the queue"},
      {1, 65, 2, "Playing as Rirudi Viruzezo", "1:05", "2 players in the queue"},
      {2, 600, 3, "Playing as Vavuzoviv", "10:00", "3 players in the queue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playingAs);
    State st = named();
    st.Race = c.race;
    st.InSession = true;
    st.Lobby.Ranked = true;
    st.Lobby.Searching = true;
    // In order: seconds waited, players in the queue, and the rating window printed as ±150.
    st.Lobby.Queue = {c.seconds, c.players, 150};
    st.Lobby.Status = "In the queue";
    const Lines want = {
        "title: Searching for an opponent…",
        "big: " + c.clock,
        "body: " + c.queue,
        "body: Matching ratings within ±150",
        "muted: " + c.playingAs,
        "muted: In the queue",
        "[Cancel 3/0]",
    };
    EXPECT_EQ(rows(st), want);
  }
}

TEST(Panel, OpponentViewWithAndWithoutRating) {
  struct Case {
    const char* what;
    int rating;
    std::string name;
    std::string link;
    std::string want;
    std::string linkRow;
  };
  // The cases vary one thing at a time: a rating of 0 drops the brackets, an empty link gives
  // "Starting the match…", and an empty name in slot 1 becomes "Player 2".
  const Case cases[] = {
      {"rated", 1487, "Tovek", "", "big: vs Tovek (1487) — Rirudi Viruzezo",
       "highlight: Starting the match…"},
      {"unrated", 0, "Tovek", "Linking…", "big: vs Tovek — Rirudi Viruzezo", "highlight: Linking…"},
      {"no name", 0, "", "", "big: vs Player 2 — Rirudi Viruzezo", "highlight: Starting the match…"},
      // The server names a ranked opponent with the tag, which tells look-alike names apart.
      {"tagged", 0, "Tovek#4821", "", "big: vs Tovek#4821 — Rirudi Viruzezo",
       "highlight: Starting the match…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State st = named();
    // Searching stays false, and in a session that alone selects the "Opponent found" view.
    st.InSession = true;
    st.Lobby.Ranked = true;
    st.Lobby.Slot = 0;
    st.Lobby.Link = c.link;
    network::Seat them = seat(1, c.name, 1, true);
    them.Rating = c.rating;
    st.Lobby.Seats = {seat(0, "Mira", 2, true), them};
    const Lines want = {"title: Opponent found", c.want, c.linkRow, "[Cancel 3/0]"};
    EXPECT_EQ(rows(st), want);
  }
  // Without a taken seat beside the player's there is no opponent line.
  State st = named();
  st.InSession = true;
  st.Lobby.Seats = {seat(0, "Mira", 2, true)};
  EXPECT_EQ(rows(st), (Lines{"title: Opponent found", "highlight: Starting the match…", "[Cancel 3/0]"}));
}

TEST(Panel, RoomAsGuestAndAsHost) {
  State guest = named();
  guest.Page = PageCustom;
  guest.InSession = true;
  guest.Race = 2;
  guest.Lobby.Code = "AB3K9";
  guest.Lobby.Slot = 1;
  // Ann is in slot 0 and not ready, yet her row reads "Host": the slot is tested before readiness.
  // The guest's own row has "(you)" after the name.
  guest.Lobby.Seats = {seat(0, "Ann", 0, false), seat(1, "Mira", 2, true)};
  Lines want = {
      "title: Room AB3K9",
      "header | Seat | Player | Faction |  |",
      "body | 1 | Ann | Rivuziva | Host |",
      "body | 2 | Mira (you) | Vavuzoviv | Ready |",
      "muted: Your faction",
  };
  want.insert(want.end(), kRaceRow.begin(), kRaceRow.end());
  want.push_back("[Not Ready 7/0 *]");
  want.push_back("[Leave Room 6/0]");
  EXPECT_EQ(rows(guest), want);

  guest.Lobby.Seats[1].Ready = false;
  // The button row is the last but one. Readiness changes what it says but not the number of rows,
  // so the index taken from the earlier page still holds.
  EXPECT_EQ(rows(guest)[want.size() - 2], "[Ready 7/1]");

  State host = named();
  host.Page = PageCustom;
  host.InSession = true;
  // The state's race is 2 but the host's seat below has race 1. The table must show the seat's
  // ("Immune") while the buttons mark the state's.
  host.Race = 2;
  host.BotLevel = ai::DifficultyHard;
  host.Lobby.Code = "AB3K9";
  host.Lobby.Host = true;
  host.Lobby.Slot = 0;
  host.Lobby.Status = "Waiting for players";
  network::Seat open;
  // Left untaken, so the table shows "Open" and the start hint asks for an opponent.
  open.Slot = 1;
  host.Lobby.Seats = {seat(0, "Mira", 1, false), open};
  want = {
      "title: Room AB3K9",
      "muted: Waiting for players",
      "muted: Share this code with your opponent",
      "header | Seat | Player | Faction |  |",
      "body | 1 | Mira (you) | Immune | Host |",
      "body | 2 | Open |  | Waiting for a player |",
      "muted: Your faction",
  };
  want.insert(want.end(), kRaceRow.begin(), kRaceRow.end());
  want.push_back("highlight: Waiting for an opponent to join — or start against a bot");
  want.push_back("[Start 8/0][Start vs Bot 9/0][Bot: Hard 14/0]");
  want.push_back("[Leave Room 6/0]");
  EXPECT_EQ(rows(host), want);
}

// Lobby.Slot keeps its default of 0, so Mira's seat is the player's own and her being unready
// never holds up the start.
TEST(Panel, StartHints) {
  network::Seat bot;
  bot.Slot = 1;
  bot.Taken = true;
  bot.Bot = true;
  bot.Difficulty = ai::DifficultyEasy;
  network::Seat open;
  open.Slot = 2;
  struct Case {
    const char* what;
    std::vector<network::Seat> seats;
    std::string hint;
  };
  // The last two cases hold the same kinds of seat in a different order, and the hint changes with
  // it: the position in the list decides, not the slot number.
  const Case cases[] = {
      {"a guest not ready",
       {seat(0, "Mira", 0, false), seat(1, "Tovek", 1, false)},
       "Waiting for Tovek to be ready"},
      {"a nameless guest",
       {seat(0, "Mira", 0, false), seat(1, "", 1, false)},
       "Waiting for Player 2 to be ready"},
      {"everyone ready", {seat(0, "Mira", 0, false), seat(1, "Tovek", 1, true)}, "Everyone is ready"},
      {"a bot counts as ready", {seat(0, "Mira", 0, false), bot}, "Everyone is ready"},
      {"an open seat first",
       {seat(0, "Mira", 0, false), open, seat(1, "Tovek", 1, false)},
       "Waiting for an opponent to join — or start against a bot"},
      {"an unready guest first",
       {seat(0, "Mira", 0, false), seat(1, "Tovek", 1, false), open},
       "Waiting for Tovek to be ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State st = named();
    st.Page = PageCustom;
    st.InSession = true;
    st.Lobby.Host = true;
    st.Lobby.Seats = c.seats;
    const Lines r = rows(st);
    // Counted from the end because the number of seat rows varies by case: the hint, the host's
    // buttons, then "Leave Room".
    EXPECT_EQ(r[r.size() - 3], "highlight: " + c.hint);
  }
}

TEST(Panel, SeatStates) {
  network::Seat bot;
  bot.Slot = 2;
  bot.Taken = true;
  bot.Bot = true;
  bot.Race = 1;
  bot.Difficulty = 7;  // unknown levels read as Medium
  State st = named();
  st.Page = PageCustom;
  st.InSession = true;
  st.Lobby.Slot = 1;
  // Ann and Mira are both disconnected, but only Ann's row says so, since the player's own seat is
  // exempt. Tovek is ready and still reads "Disconnected", and race 9 reads "Unknown".
  st.Lobby.Seats = {seat(0, "Ann", 0, false, false), seat(1, "Mira", 2, false, false), bot,
                    seat(3, "Tovek", 9, true, false), seat(4, "Lio", 2, true, true)};
  const Lines r = rows(st);
  const Lines want = {
      "body | 1 | Ann | Rivuziva | Disconnected |", "body | 2 | Mira (you) | Vavuzoviv | Not ready |",
      "body | 3 | Bot (Medium) | Immune |  |",      "body | 4 | Tovek | Unknown | Disconnected |",
      "body | 5 | Lio | Vavuzoviv | Ready |",
  };
  // A guest's room with no status has only the title and the table header above the seats, so the
  // five seats are rows 2 to 6.
  EXPECT_EQ(Lines(r.begin() + 2, r.begin() + 7), want);
}

TEST(Panel, LadderPages) {
  // Every figure follows from the index, so a row shows which entry it came from: entry 15 has
  // rank 16, rating 1985 and a 25-15 record.
  auto ladder = [](int n) {
    auto l = std::make_shared<Leaderboard>();
    for (int i = 0; i < n; ++i) {
      l->Entries.push_back({i + 1, fmt::format("P{}", i + 1), "T", 2000 - i, "Gold", 10 + i, i});
    }
    return std::shared_ptr<const Leaderboard>(l);
  };
  struct Case {
    const char* what;
    int entries;
    int offset;
    int firstRank;  // 0: no rows
    int rows;
    std::string footer;
    std::string nav;
  };
  // The offsets include ones off the list and ones inside a page. With 31 entries, 44 is clamped
  // to 30, and 16 goes down to 15, so that page starts at rank 16. With 3 entries, 15 is clamped
  // to 2 and then goes down to 0.
  const Case cases[] = {
      {"31 at 30", 31, 30, 31, 1, "muted: 31–31 of 31", "[Previous 10/0][Refresh 12/0]"},
      {"31 at 44", 31, 44, 31, 1, "muted: 31–31 of 31", "[Previous 10/0][Refresh 12/0]"},
      {"31 at 0", 31, 0, 1, 15, "muted: 1–15 of 31", "[Next 11/0][Refresh 12/0]"},
      {"31 at -20", 31, -20, 1, 15, "muted: 1–15 of 31", "[Next 11/0][Refresh 12/0]"},
      {"31 at 16", 31, 16, 16, 15, "muted: 16–30 of 31", "[Previous 10/0][Next 11/0][Refresh 12/0]"},
      {"15 at 0", 15, 0, 1, 15, "muted: 1–15 of 15", "[Refresh 12/0]"},
      {"3 at 15", 3, 15, 1, 3, "muted: 1–3 of 3", "[Refresh 12/0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State st = named();
    st.Page = PageLadder;
    st.Ladder = ladder(c.entries);
    st.LadderOffset = c.offset;
    const Lines r = rows(st);
    // The four rows beside the entries are the title, the table header, the footer and the
    // buttons.
    ASSERT_EQ(r.size(), static_cast<size_t>(c.rows) + 4);
    EXPECT_EQ(r[0], "title: Ladder — Top 100");
    EXPECT_EQ(r[1], "header | # | Player | League | Rating | W-L |");
    const int k = c.firstRank;
    // Ranks count from 1 and the ladder's index from 0, hence the corrections by one: for k of 16
    // the rating is 2000 - 16 + 1 = 1985.
    EXPECT_EQ(r[2],
              fmt::format("body | {} | P{}#T | Gold | {} | {}-{} |", k, k, 2000 - k + 1, 10 + k - 1, k - 1));
    EXPECT_EQ(r[r.size() - 2], c.footer);
    EXPECT_EQ(r.back(), c.nav);
  }

  // A ladder not yet loaded and one loaded without entries are different views: the first says
  // "Loading…", the second invites and offers Refresh.
  State st = named();
  st.Page = PageLadder;
  EXPECT_EQ(rows(st), (Lines{"title: Ladder — Top 100", "muted: Loading…"}));
  st.Ladder = ladder(0);
  EXPECT_EQ(rows(st), (Lines{"title: Ladder — Top 100",
                             "body: Nobody has finished placement yet — be the first.", "[Refresh 12/0]"}));
  // An error stands in place of the ladder loaded before.
  st.Ladder = ladder(31);
  st.LadderErr = "Could not read the ladder: server said 502 Bad Gateway";
  EXPECT_EQ(rows(st),
            (Lines{"title: Ladder — Top 100", "error: Could not read the ladder: server said 502 Bad Gateway",
                   "[Refresh 12/0]"}));
}

TEST(Panel, ProfilePage) {
  auto page = std::make_shared<ProfilePage>();
  page->Profile.Rating = 1520;
  page->Profile.League = "Gold";
  page->Profile.Wins = 12;
  page->Profile.Losses = 8;
  // Twenty matches, more than the page shows. Lengths start at 59 seconds, so the first rows cross
  // a full minute, and wins alternate with losses to show both signs.
  for (int i = 0; i < 20; ++i) {
    page->History.push_back({"2026-12-01T10:00:00Z", i % 2 == 0, fmt::format("Opp{}", i), 1, 2, "m", 59 + i,
                             i % 2 == 0 ? 12 : -9});
  }
  State st = named();
  st.Page = PageProfile;
  // Without a tag: the invitation, whatever else is loaded.
  st.ProfilePage = page;
  EXPECT_EQ(rows(st), (Lines{"title: Mira", "body: Play a ranked game to get on the ladder."}));

  // The same loaded page now shows because the tag is there. The standing has no rank, since Rank
  // was left at its default.
  st.Tag = "4F2";
  const Lines r = rows(st);
  ASSERT_EQ(r.size(), 17u);  // title, standing, label, header, 12 matches, refresh
  EXPECT_EQ(r[0], "title: Mira#4F2");
  EXPECT_EQ(r[1], "highlight: 1520 · Gold · 12-8");
  EXPECT_EQ(r[2], "muted: Recent matches");
  EXPECT_EQ(r[3], "header | Result | Opponent | Factions | Length | Rating |");
  EXPECT_EQ(r[4], "body | Won | Opp0 | Immune vs Vavuzoviv | 0:59 | +12 |");
  EXPECT_EQ(r[5], "body | Lost | Opp1 | Immune vs Vavuzoviv | 1:00 | -9 |");
  // Match i stands in row 4 + i, so row 15 holds the twelfth and last one shown, Opp11, at 59 + 11
  // = 70 seconds.
  EXPECT_EQ(r[15], "body | Lost | Opp11 | Immune vs Vavuzoviv | 1:10 | -9 |");
  EXPECT_EQ(r[16], "[Refresh 12/0]");

  // Works on a copy, so the full page is still there for the error case at the end. The placement
  // line still carries the earlier wins and losses.
  auto empty = std::make_shared<ProfilePage>(*page);
  empty->History.clear();
  empty->Profile.PlacementLeft = 3;
  st.ProfilePage = empty;
  EXPECT_EQ(rows(st), (Lines{"title: Mira#4F2", "highlight: Placement: 3 games left · 12-8",
                             "body: No ranked games yet.", "[Refresh 12/0]"}));
  st.ProfilePage.reset();
  EXPECT_EQ(rows(st), (Lines{"title: Mira#4F2", "muted: Loading…"}));
  // An error stands in place of the page loaded before.
  st.ProfilePage = page;
  st.ProfileErr = "Could not read your profile: cannot reach the server: refused";
  EXPECT_EQ(rows(st),
            (Lines{"title: Mira#4F2", "error: Could not read your profile: cannot reach the server: refused",
                   "[Refresh 12/0]"}));
}

TEST(Panel, CustomPageOutsideARoom) {
  State st = named();
  st.Page = PageCustom;
  // -1 is RaceRandom: the Random button is the active one and the pitch is the one for a random
  // faction. The busy row comes last, below the join button.
  st.Race = -1;
  st.Busy = "Joining room AB3K9…";
  Lines want = {
      "title: Custom Game",
      "body: Host a room and share its code, or join a friend's.",
      "muted: Faction",
      "[Rivuziva 1/0][Rirudi Viruzezo 1/1][Vavuzoviv 1/2][Random 1/-1 *]",
      "muted: A faction chosen for you each match",
      "[Host Game 4/0]",
      "muted: Room code",
      "field 3",
      "[Join Game 5/0]",
      "highlight: Joining room AB3K9…",
  };
  EXPECT_EQ(rows(st), want);
}

TEST(Panel, EqualStatesGiveEqualRows) {
  State st = named();
  st.Page = PageCustom;
  st.InSession = true;
  st.Lobby.Host = true;
  st.Lobby.Seats = {seat(0, "Mira", 0, false), seat(1, "Tovek", 1, true)};
  const State copy = st;
  // Compares the Items themselves, not their printed lines, since the view relies on Item's == to
  // tell whether anything changed.
  EXPECT_EQ(Panel(st), Panel(copy));
  State other = st;
  // One flag changes both the guest's table row and the start hint, so the rows must differ.
  other.Lobby.Seats[1].Ready = false;
  EXPECT_NE(Panel(st), Panel(other));
}

// Everything but the league and the games left is fixed, as those two decide between a rating and
// a placement text.
network::Profile profile(std::string league, int placementLeft) {
  network::Profile p;
  p.Rating = 1520;
  p.League = std::move(league);
  p.Rank = 7;
  p.Wins = 3;
  p.Losses = 1;
  p.PlacementLeft = placementLeft;
  return p;
}

TEST(Standing, HeaderAndProfileLine) {
  struct Case {
    const char* what;
    std::string league;
    int placementLeft;
    std::string header, line;
  };
  // The case below zero pins where the two texts part: Header takes any count other than 0 for
  // placement, while ProfileLine takes -1 as finished. A missing league means placement in both,
  // even with 0 games left.
  const Case cases[] = {
      {"placed", "Gold", 0, "Mira#4F2 · 1520 Gold", "1520 · Gold · Rank #7 · 3-1"},
      {"two games to go", "Gold", 2, "Mira#4F2 · Placement (2 left)", "Placement: 2 games left · 3-1"},
      {"below zero", "Gold", -1, "Mira#4F2 · Placement (-1 left)", "1520 · Gold · Rank #7 · 3-1"},
      {"no league", "", 0, "Mira#4F2 · Placement (0 left)", "Placement: 0 games left · 3-1"},
      {"one game", "", 1, "Mira#4F2 · Placement (1 left)", "Placement: 1 games left · 3-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State st = named();
    st.Tag = "4F2";
    st.Profile = profile(c.league, c.placementLeft);
    EXPECT_EQ(Header(st), c.header);
    EXPECT_EQ(ProfileLine(*st.Profile), c.line);
  }
  // A rank of 0 drops the rank part and leaves the rest of the line as it was.
  network::Profile unranked = profile("Gold", 0);
  unranked.Rank = 0;
  EXPECT_EQ(ProfileLine(unranked), "1520 · Gold · 3-1");
  // Without a Profile the header is the name alone, or the name and tag once there is a tag.
  State st = named();
  EXPECT_EQ(Header(st), "Mira");
  st.Tag = "4F2";
  EXPECT_EQ(Header(st), "Mira#4F2");
}

TEST(Standing, StatusLine) {
  const std::string hundred(100, 'x');
  // "é" is two bytes; placed at bytes 56-57 it straddles the cut and must go whole.
  const std::string straddle = std::string(56, 'a') + "é" + std::string(40, 'b');
  // A three-byte character at bytes 55-57 ends exactly at the cut and stays.
  const std::string fits = std::string(54, 'a') + "→" + std::string(40, 'b');
  struct Case {
    const char* what;
    std::string server;
    std::string err;
    std::optional<ServerStatus> status;
    std::string want;
  };
  // The short error comes with a status too, which must not show. The errors of 60 and 100 bytes
  // lie on either side of the rule: 60 stay whole, while 100 are cut to 57 and the ellipsis. The
  // last two have multi-byte characters near the cut, kept at 57 bytes in one and moved back to 56
  // in the other.
  const Case cases[] = {
      {"checking", network::DefaultServerURL, "", std::nullopt, "Official server — checking…"},
      {"an answer", "wss://play.example.org:8443/ws?v=4", "", ServerStatus{12, 3, 1},
       "play.example.org:8443 — 12 online · 3 searching · 1 match"},
      {"no matches", network::DefaultServerURL, "", ServerStatus{0, 0, 0},
       "Official server — 0 online · 0 searching · 0 matches"},
      {"a short error", network::DefaultServerURL, "cannot reach the server: refused", ServerStatus{1, 1, 1},
       "Official server — unreachable: cannot reach the server: refused"},
      {"60 bytes stay whole", network::DefaultServerURL, std::string(60, 'y'), std::nullopt,
       "Official server — unreachable: " + std::string(60, 'y')},
      {"100 bytes", network::DefaultServerURL, hundred, std::nullopt,
       "Official server — unreachable: " + std::string(57, 'x') + "…"},
      {"a character across byte 57", network::DefaultServerURL, straddle, std::nullopt,
       "Official server — unreachable: " + std::string(56, 'a') + "…"},
      {"a character ending at byte 57", network::DefaultServerURL, fits, std::nullopt,
       "Official server — unreachable: " + std::string(54, 'a') + "→…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State st = named();
    st.Server = c.server;
    st.StatusErr = c.err;
    st.Status = c.status;
    EXPECT_EQ(StatusLine(st), c.want);
  }
}

TEST(Standing, ServerNames) {
  // Beyond the built-in address, the cases have a path, a query after a path, a query straight
  // after the host, no scheme at all, and a closing slash. A port is kept wherever there is one.
  const std::pair<std::string, std::string> cases[] = {
      {network::DefaultServerURL, "Official server"},
      {"ws://10.0.0.5:7420/ws", "10.0.0.5:7420"},
      {"wss://play.example.org/lobby/ws?region=eu", "play.example.org"},
      {"wss://play.example.org?region=eu", "play.example.org"},
      {"play.example.org:7420/ws", "play.example.org:7420"},
      {"ws://localhost:7420/ws/", "localhost:7420"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(serverName(in), want) << in;
}

// Zero takes the plural, and only words ending in "ch" take "es". The clock keeps counting minutes
// past the hour, and raceName shortens race 1 alone.
TEST(Words, PluralAndClock) {
  EXPECT_EQ(plural(0, "match"), "0 matches");
  EXPECT_EQ(plural(1, "match"), "1 match");
  EXPECT_EQ(plural(3, "player"), "3 players");
  EXPECT_EQ(plural(1, "player"), "1 player");
  EXPECT_EQ(clock(0), "0:00");
  EXPECT_EQ(clock(65), "1:05");
  EXPECT_EQ(clock(3600), "60:00");
  EXPECT_EQ(raceName(1), "Immune");
  EXPECT_EQ(raceName(0), "Rivuziva");
  EXPECT_EQ(raceName(-1), "Unknown");
}

// The page holds a typed name to the match server's rule for a new name (its cases are in the network
// package's names_test): cleaned, then refused in the server's words when fewer than two characters show.
TEST(CleanName, TheServersRuleForANewName) {
  struct Case {
    const char* what;
    std::string in;
    std::string want;  // empty: the error below
    std::string err;
  };
  const Case cases[] = {
      {"blanks around and inside", "  Mira   of\tthe  Vale ", "Mira of the Vale", ""},
      {"one character", "J", "", "names are 2 to 16 characters"},
      {"an exclamation mark", "Mira!", "", "names use letters, digits, spaces, - _ and ."},
      {"two Hangul fillers", "\u3164\u3164", "", "names need at least two visible characters"},
      {"a filler and a space between", "\u3164 \u3164", "", "names need at least two visible characters"},
      {"one letter and a filler", "M\u3164", "", "names need at least two visible characters"},
      {"a filler beside letters", "Mira\u3164", "Mira\u3164", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = CleanName(c.in);
    // An empty want marks a name that must be refused, and then the exact words of the refusal are
    // compared too.
    if (c.want.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Message(), c.err);
    } else {
      ASSERT_TRUE(r.ok()) << r.error().Message();
      EXPECT_EQ(*r, c.want);
    }
  }
}

}  // namespace
}  // namespace corv::online
