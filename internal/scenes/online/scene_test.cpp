// The online screen on the widget fixture: a started visit with its own home folder, a ladder
// service that answers at once, dials that wait for the test, the clicks counted, and frames,
// presses and keys delivered through the event bus as the engine delivers them.
#include "internal/scenes/online/scene.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>

#include "embedded_assets.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/online/fakes_test.h"
#include "internal/scenes/scenetest/fake_window.h"
#include "internal/settings/settings.h"

namespace corv::online {
namespace {

namespace fs = std::filesystem;
namespace gr = grevel::render;
using testing::eventually;
using Strings = std::vector<std::string>;

// A ladder service that answers at once: a ladder of `entries` rows, a fixed status, a profile
// with one match. Counts the status requests.
class quickAPI final : public API {
 public:
  base::Result<online::Leaderboard> Leaderboard(const grevel::task::Context&, const std::string&,
                                                int limit) override {
    online::Leaderboard l;
    for (int i = 0; i < std::min(limit, entries.load()); ++i) {
      l.Entries.push_back(
          {i + 1, "Player" + std::to_string(i + 1), "T" + std::to_string(i), 1900 - i, "Heart", 9, 3});
    }
    return l;
  }
  base::Result<online::ProfilePage> Profile(const grevel::task::Context&, const std::string&,
                                            const std::string&) override {
    return base::Error("not asked");
  }
  base::Result<ServerStatus> Status(const grevel::task::Context&, const std::string&) override {
    statuses++;
    return ServerStatus{12, 3, 4};
  }
  std::atomic<int> entries{100};
  std::atomic<int> statuses{0};
};

// Key presses as the keyboard gives them: the character and its key.
uint32_t keyOf(char c) {
  if (c >= 'a' && c <= 'z') return 4 + static_cast<uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return 4 + static_cast<uint32_t>(c - 'A');
  if (c >= '1' && c <= '9') return 30 + static_cast<uint32_t>(c - '1');
  if (c == '0') return 39;
  if (c == ' ') return 44;
  return 45;  // '-'
}

class OnlineScene : public ::testing::Test {
 protected:
  void SetUp() override {
    static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
    grevel::fileutil::SetAssetFS(&assets);
    std::string tmpl = (fs::temp_directory_path() / "corv-online-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    home = tmpl;
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", home.c_str(), 1);
    settings::Set(settings::defaults());
    handover::Reset();
    resetVisits();
    audio::SFXHook = [this](audio::SFX id) {
      if (id == audio::SFXClick) clicks++;
    };
  }
  void TearDown() override {
    if (v != nullptr) v->controller()->Close();
    w.bus->Reset();
    v.reset();
    audio::SFXHook = nullptr;
    ::setenv("HOME", oldHome.c_str(), 1);
    settings::Set(settings::defaults());
    handover::Reset();
    resetVisits();
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  // A visit with this saved name (none: the first visit), and its first frame.
  void visitWith(const std::string& name, const std::string& server = "") {
    settings::Settings s = settings::Get();
    s.PlayerName = name;
    s.ServerURL = server;
    settings::Set(s);
    startVisit();
  }
  void startVisit() {
    if (v != nullptr) {
      w.bus->Reset();
      v.reset();
    }
    auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
    ctx->Window = &win;
    sceneDeps deps;
    deps.api = api;
    deps.dials = testing::Make(dials);
    deps.clock = [this] { return now.load(); };
    v = start(ctx, deps);
    w.Frame();
  }
  // Frames until the panel shows text t (another frame follows each answer the controller files).
  bool shows(const std::string& t) {
    return eventually([&] {
      w.Frame();
      Strings texts = v->panelTexts();
      return std::find(texts.begin(), texts.end(), t) != texts.end();
    });
  }
  bool showsNot(const std::string& t) {
    Strings texts = v->panelTexts();
    return std::find(texts.begin(), texts.end(), t) == texts.end();
  }
  void type(const std::string& s) {
    for (char c : s) w.KeyDown(c, keyOf(c));
  }
  void enter() { w.KeyDown(-1, 40); }
  void escape() {
    grevel::event::TriggerOn(*w.bus, grevel::key::Down(41), grevel::key::Event{-1, 41, 0, 1}).Wait();
  }
  // Presses the middle of a button.
  void click(const std::shared_ptr<ui::Button>& b) { w.Press(b->X + b->W / 2, b->Y + b->H / 2); }
  std::shared_ptr<ui::Button> panelButton(const std::string& label) {
    for (const auto& b : v->panelButtons()) {
      if (b->Label == label) return b;
    }
    ADD_FAILURE() << "no button " << label;
    return nullptr;
  }
  std::string saved() const {
    std::ifstream in(fs::path(home) / ".corvalinth" / "settings.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string home, oldHome;
  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  std::shared_ptr<quickAPI> api = std::make_shared<quickAPI>();
  std::shared_ptr<testing::FakeDials> dials = std::make_shared<testing::FakeDials>();
  std::atomic<grevel::timing::TimePoint> now{grevel::timing::TimePoint{} + std::chrono::hours(1)};
  std::atomic<int> clicks{0};
  std::shared_ptr<visit> v;
};

TEST(OnlineLayout, TextTopCentresTheTextInItsRow) {
  // The baseline lands one font size below the y given: 0.35 of the size above the row's middle.
  EXPECT_DOUBLE_EQ(textTop(24, 40, 240), 240 + (16.8 + 40) / 2 - 24);
  EXPECT_DOUBLE_EQ(textTop(24, 38, 304), 304 + 27.4 - 24);
  EXPECT_DOUBLE_EQ(textTop(40, 64, 0), 6);
  EXPECT_DOUBLE_EQ(textTop(72, 96, 100), 100 + 73.2 - 72);
}

TEST(OnlineLayout, TableColumnsByTheNumberOfCells) {
  const Strings fourWant = {"0", "110", "600", "860"};
  const Strings fiveWant = {"0", "120", "540", "820", "980"};
  for (size_t j = 0; j < 4; ++j)
    EXPECT_EQ(std::to_string(static_cast<int>(columnOffset(4, j))), fourWant[j]) << j;
  for (size_t j = 0; j < 5; ++j)
    EXPECT_EQ(std::to_string(static_cast<int>(columnOffset(5, j))), fiveWant[j]) << j;
  // Any other row, or a cell past the table's offsets, stands at the panel's left edge.
  for (size_t n : {1u, 2u, 3u, 6u}) {
    for (size_t j = 0; j < n; ++j) EXPECT_EQ(columnOffset(n, j), 0) << n << " " << j;
  }
  EXPECT_EQ(columnOffset(4, 4), 0);
  EXPECT_EQ(columnOffset(5, 7), 0);
  // A style outside the table is drawn as body text.
  EXPECT_EQ(styleOf(static_cast<Style>(9)).FontSize, 24);
  EXPECT_EQ(styleOf(StyleBig).RowHeight, 96);
  EXPECT_EQ(styleOf(StyleError).Colour, (gr::Color{255, 170, 90, 255}));
}

TEST(OnlineLayout, RightTextEndsAt1820AndMovesOnlyForANewText) {
  auto font = makeFont(gr::Color{140, 150, 190, 255}, 18);
  auto t = font->NewText("", 1820, 140);
  const std::string line = "Official server — 12 online · 3 searching · 4 matches";
  setRightText(*t, *font, line, 140);
  EXPECT_EQ(t->StringLiteral(), line);
  const double width = std::round(font->MeasureString(line) / 64.0);
  EXPECT_GT(width, 200);
  EXPECT_DOUBLE_EQ(t->X() + width, 1820);
  EXPECT_DOUBLE_EQ(t->Y(), 140);
  // The same text again leaves the renderable alone, wherever it stands.
  t->SetPos(5, 6);
  setRightText(*t, *font, line, 140);
  EXPECT_DOUBLE_EQ(t->X(), 5);
  setRightText(*t, *font, "short", 100);
  EXPECT_DOUBLE_EQ(t->X() + std::round(font->MeasureString("short") / 64.0), 1820);
  EXPECT_DOUBLE_EQ(t->Y(), 100);
}

TEST(OnlineLayout, FieldFilters) {
  const struct {
    char32_t c;
    bool name, code;
  } cases[] = {
      {U'a', true, true},   {U'Z', true, true},   {U'7', true, true},   {U' ', true, false},
      {U'-', true, false},  {U'_', true, false},  {U'.', true, false},  {U'é', true, false},
      {U'ß', true, false},  {U'٣', true, false},  {U'漢', true, false}, {U'#', false, false},
      {U'@', false, false}, {U'/', false, false}, {U'½', false, false}, {U'😀', false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nameChar(c.c), c.name) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(codeChar(c.c), c.code) << static_cast<uint32_t>(c.c);
  }
}

TEST_F(OnlineScene, FirstVisitMakesTheKeyThenANameTakesThePlayerToRanked) {
  visitWith("");
  // The key is made and saved owner-only, and shown nowhere.
  const std::string key = settings::Get().PlayerKey;
  EXPECT_TRUE(std::regex_match(key, std::regex("[A-Za-z0-9_-]{43}"))) << key.size();
  EXPECT_NE(saved().find("\"playerKey\": \"" + key + "\""), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((fs::path(home) / ".corvalinth" / "settings.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The welcome page: "Name & Server" marked, the name field has the keyboard.
  ASSERT_TRUE(shows("Welcome to Corvalinth online"));
  EXPECT_EQ(v->markedTab(), PageIdentity);
  EXPECT_EQ(v->focused(), v->field(FieldName));
  EXPECT_EQ(v->field(FieldName)->Placeholder, "Your name");
  EXPECT_EQ(v->field(FieldServer)->Placeholder, network::DefaultServerURL);

  // Refused characters never reach the field; Enter saves.
  type("Mira#");
  EXPECT_EQ(v->field(FieldName)->Input->Value, "Mira");
  enter();
  ASSERT_TRUE(shows("Saved — you play as Mira"));
  EXPECT_TRUE(shows("Ranked Quick Match"));
  EXPECT_EQ(v->markedTab(), PageRanked);
  EXPECT_EQ(settings::Get().PlayerName, "Mira");
  EXPECT_EQ(settings::Get().ServerURL, "");
  EXPECT_NE(saved().find("\"playerName\": \"Mira\""), std::string::npos);
  EXPECT_EQ(clicks.load(), 0);
  for (const std::string& t : v->panelTexts()) EXPECT_EQ(t.find(key), std::string::npos) << t;
  EXPECT_EQ(v->headerText()->StringLiteral().find(key), std::string::npos);
}

TEST_F(OnlineScene, ARefusedNameStaysOnTheErrorLineAndNothingIsSaved) {
  visitWith("");
  type("M");
  enter();
  ASSERT_TRUE(shows("names are 2 to 16 characters"));
  EXPECT_EQ(v->markedTab(), PageIdentity);
  EXPECT_EQ(settings::Get().PlayerName, "");
  EXPECT_EQ(saved().find("playerName"), std::string::npos);
}

// Two Hangul fillers pass the field (they are letters to Unicode) but show nothing: the page refuses them
// in the match server's words rather than save a name that every room and queue would refuse.
TEST_F(OnlineScene, ANameOfHangulFillersIsRefusedInTheServersWords) {
  visitWith("");
  // Typed on a character key, the rune as the keyboard's layout gives it.
  w.KeyDown(0x3164, keyOf('a'));
  w.KeyDown(0x3164, keyOf('a'));
  ASSERT_EQ(v->field(FieldName)->Input->Value, "\u3164\u3164");
  enter();
  ASSERT_TRUE(shows("names need at least two visible characters"));
  EXPECT_TRUE(showsNot("Saved — you play as \u3164\u3164"));
  EXPECT_EQ(v->markedTab(), PageIdentity);
  EXPECT_EQ(settings::Get().PlayerName, "");
  EXPECT_EQ(saved().find("playerName"), std::string::npos);
}

TEST_F(OnlineScene, AnUnchangedListDrawsNothingAgain) {
  visitWith("Mira");
  ASSERT_TRUE(shows("Ranked Quick Match"));
  ASSERT_TRUE(eventually([&] {
    w.Frame();
    return v->statusText()->StringLiteral() == "Official server — 12 online · 3 searching · 4 matches";
  }));
  const int64_t before = v->redraws();
  const auto buttons = v->panelButtons();
  const auto status = v->statusText();
  const double statusX = status->X();
  for (int i = 0; i < 5; ++i) w.Frame();
  EXPECT_EQ(v->redraws(), before);
  EXPECT_EQ(v->panelButtons(), buttons);  // the very same widgets, still drawn
  for (const auto& b : buttons) EXPECT_TRUE(b->Drawn());
  EXPECT_DOUBLE_EQ(status->X(), statusX);
  EXPECT_DOUBLE_EQ(
      status->X() +
          std::round(makeFont({140, 150, 190, 255}, 18)->MeasureString(status->StringLiteral()) / 64.0),
      1820);
  EXPECT_EQ(v->headerText()->StringLiteral(), "Mira");

  // One changed text redraws the whole panel once.
  v->controller()->SetNotice("Hello");
  w.Frame();
  w.Frame();
  EXPECT_EQ(v->redraws(), before + 1);
  for (const auto& b : buttons) EXPECT_FALSE(b->Drawn());
  EXPECT_FALSE(showsNot("Hello"));
}

TEST_F(OnlineScene, AFullLadderPageHidesTheRowsBelow1020) {
  visitWith("Mira");
  v->controller()->SetPage(PageLadder);
  ASSERT_TRUE(shows("1–15 of 100"));
  EXPECT_EQ(v->markedTab(), PageLadder);
  // A connection attempt under way and an error: both rows follow the ladder's buttons.
  v->controller()->Do(Button{"", ActHost, 0, false}, "");
  v->controller()->Do(Button{"", ActJoin, 0, false}, "  ");
  const std::vector<Item> items = Panel(v->controller()->State());
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[items.size() - 2].Text, "Opening a room…");
  EXPECT_EQ(items.back().Text, "Type the room code your friend gave you");
  w.Frame();
  EXPECT_TRUE(showsNot("Opening a room…"));
  EXPECT_TRUE(showsNot("Type the room code your friend gave you"));
  // Everything above them is there: the header row's cells, fifteen rows, the count and the buttons.
  const Strings texts = v->panelTexts();
  EXPECT_EQ(texts.size(), 1u + 5 * 16 + 1);
  EXPECT_EQ(texts[1], "#");
  EXPECT_EQ(texts.back(), "1–15 of 100");
  Strings labels;
  for (const auto& b : v->panelButtons()) labels.push_back(b->Label);
  EXPECT_EQ(labels, (Strings{"Next", "Refresh"}));
  const auto next = panelButton("Next");
  ASSERT_NE(next, nullptr);
  EXPECT_DOUBLE_EQ(next->Y, 240 + 64 + 16 * 38 + 36);
  EXPECT_DOUBLE_EQ(next->H, 56);
  EXPECT_DOUBLE_EQ(next->W, std::max(200.0, 64.0 + ui::MeasureLabel("Next")));
  EXPECT_DOUBLE_EQ(panelButton("Refresh")->X, 640 + next->W + 20);
  dials->calls.At(0)->Answer(base::Error("given up"));
}

TEST_F(OnlineScene, TabsAndBackToMenuAnswerClicks) {
  visitWith("Mira");
  ASSERT_TRUE(shows("Ranked Quick Match"));
  const auto tabs = v->tabs();
  ASSERT_EQ(tabs.size(), 5u);
  Strings labels;
  for (const auto& t : tabs) labels.push_back(t->Label);
  EXPECT_EQ(labels, (Strings{"Ranked Quick Match", "Custom Game", "Ladder", "My Profile", "Name & Server"}));
  EXPECT_TRUE(tabs[0]->Active);
  EXPECT_DOUBLE_EQ(tabs[3]->Y, 230 + 76 * 3);
  EXPECT_DOUBLE_EQ(v->backButton()->Y, 640);

  click(tabs[3]);
  ASSERT_TRUE(shows("Play a ranked game to get on the ladder."));
  EXPECT_EQ(v->markedTab(), PageProfile);
  EXPECT_FALSE(tabs[0]->Active);
  EXPECT_TRUE(tabs[3]->Active);
  EXPECT_EQ(clicks.load(), 1);
  w.Press(10, 10, grevel::mouse::ButtonLeft);  // nothing there
  w.Press(tabs[1]->X + 5, tabs[1]->Y + 5, grevel::mouse::ButtonRight);
  w.Frame();
  EXPECT_EQ(v->markedTab(), PageProfile);
  EXPECT_EQ(clicks.load(), 1);

  click(v->backButton());
  EXPECT_EQ(clicks.load(), 2);
  EXPECT_EQ(nextScene(), "menu");
  EXPECT_EQ(win.nextScenes.load(), 1);
  EXPECT_EQ(lastPage(), PageProfile);
  // On the way out the frames change nothing more.
  const int64_t redraws = v->redraws();
  w.Frame();
  EXPECT_EQ(v->redraws(), redraws);
}

TEST_F(OnlineScene, EscapeLeavesTheSessionAndReturnsWithoutAClick) {
  visitWith("Mira");
  ASSERT_TRUE(shows("Ranked Quick Match"));
  click(panelButton("Find Match"));
  EXPECT_EQ(clicks.load(), 1);
  auto call = dials->calls.At(0);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->args.rfind("queue ws://localhost:7420/ws 2 Mira/", 0), 0u) << call->args;
  auto s = std::make_shared<testing::FakeSession>();
  s->SetLobby([](network::Lobby& l) {
    l.Searching = true;
    l.Ranked = true;
  });
  call->Answer(std::shared_ptr<LobbySession>(s));
  ASSERT_TRUE(shows("Searching for an opponent…"));
  escape();
  EXPECT_TRUE(s->left.IsClosed());
  EXPECT_EQ(nextScene(), "menu");
  EXPECT_EQ(win.nextScenes.load(), 1);
  EXPECT_EQ(clicks.load(), 1);
  EXPECT_FALSE(v->controller()->State().InSession);
  escape();  // a second Escape on the way out does nothing more
  EXPECT_EQ(win.nextScenes.load(), 1);
}

TEST_F(OnlineScene, EnterInTheRoomCodeJoinsTheTypedCode) {
  visitWith("Mira");
  v->controller()->SetPage(PageCustom);
  ASSERT_TRUE(shows("Custom Game"));
  EXPECT_EQ(v->focused(), v->field(FieldCode));
  EXPECT_EQ(v->field(FieldCode)->Placeholder, "e.g. QXRTZB");
  type("ab-12x9z");  // the dash is refused, eight characters at most
  EXPECT_EQ(v->field(FieldCode)->Input->Value, "ab12x9z");
  enter();
  auto call = dials->calls.At(0);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->args.rfind("join AB12X9Z ", 0), 0u) << call->args;
  ASSERT_TRUE(shows("Joining room AB12X9Z…"));
  call->Answer(base::Error("room not found"));
  ASSERT_TRUE(shows("room not found"));
  // "Join Game" takes the same field's text.
  click(panelButton("Join Game"));
  auto again = dials->calls.At(1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->args.rfind("join AB12X9Z ", 0), 0u) << again->args;
  again->Answer(base::Error("room not found"));
}

TEST_F(OnlineScene, SavingTheDefaultServerStoresNoAddress) {
  visitWith("Mira", "ws://127.0.0.1:9/ws");
  ASSERT_TRUE(eventually([&] {
    w.Frame();
    return v->statusText()->StringLiteral() == "127.0.0.1:9 — 12 online · 3 searching · 4 matches";
  }));
  click(v->tabs()[4]);
  ASSERT_TRUE(shows("Name & Server"));
  EXPECT_EQ(v->focused(), v->field(FieldName));
  EXPECT_EQ(v->field(FieldServer)->Input->Value, "ws://127.0.0.1:9/ws");
  v->field(FieldServer)->SetValue(std::string(" ") + network::DefaultServerURL + " ");
  click(panelButton("Save"));
  ASSERT_TRUE(shows("Saved — you play as Mira"));
  EXPECT_EQ(v->markedTab(), PageRanked);
  EXPECT_EQ(settings::Get().ServerURL, "");
  EXPECT_EQ(saved().find("serverURL"), std::string::npos) << saved();
  EXPECT_EQ(v->field(FieldServer)->Input->Value, "");
  EXPECT_EQ(v->controller()->State().Server, network::DefaultServerURL);
  ASSERT_TRUE(eventually([&] {
    w.Frame();
    return v->statusText()->StringLiteral() == "Official server — 12 online · 3 searching · 4 matches";
  }));

  // Any other address is kept as given, trimmed; the field is focused by the tab key.
  click(v->tabs()[4]);
  ASSERT_TRUE(shows("Name & Server"));
  w.KeyDown(-1, 43);  // Tab
  EXPECT_EQ(v->focused(), v->field(FieldServer));
  v->field(FieldServer)->SetValue("ws://10.0.0.5:7420/ws");
  enter();
  ASSERT_TRUE(shows("Saved — you play as Mira"));
  EXPECT_EQ(settings::Get().ServerURL, "ws://10.0.0.5:7420/ws");
  EXPECT_EQ(v->field(FieldServer)->Input->Value, "ws://10.0.0.5:7420/ws");
}

TEST_F(OnlineScene, ALaterVisitOpensOnTheLastPageAndFaction) {
  visitWith("Mira");
  {
    const State st = v->controller()->State();
    EXPECT_EQ(st.Page, PageRanked);
    EXPECT_EQ(st.Race, 2);
  }
  ASSERT_TRUE(shows("Ranked Quick Match"));
  click(panelButton("Rivuziva"));
  click(v->tabs()[2]);
  ASSERT_TRUE(shows("1–15 of 100"));
  escape();
  EXPECT_EQ(lastPage(), PageLadder);
  EXPECT_EQ(lastRace(), 0);

  startVisit();
  EXPECT_EQ(nextScene(), "online");
  const State st = v->controller()->State();
  EXPECT_EQ(st.Page, PageLadder);
  EXPECT_EQ(st.Race, 0);
  ASSERT_TRUE(shows("1–15 of 100"));  // the ladder is asked for at the start
  EXPECT_EQ(v->markedTab(), PageLadder);
}

TEST_F(OnlineScene, TheLastMatchShowsOnceAndAStartedMatchIsHandedOver) {
  handover::OnlineResult r;
  r.Conceded = true;
  handover::SetLastOnlineResult(r);
  visitWith("Mira");
  ASSERT_TRUE(shows("Last match: Conceded"));
  EXPECT_FALSE(handover::TakeLastOnlineResult().has_value());

  v->controller()->SetPage(PageCustom);
  ASSERT_TRUE(shows("Last match: Conceded"));
  click(panelButton("Host Game"));
  auto call = dials->calls.At(0);
  ASSERT_NE(call, nullptr);
  auto s = std::make_shared<testing::FakeSession>();
  s->SetLobby([](network::Lobby& l) {
    l.Code = "QXRTZ";
    l.Host = true;
  });
  call->Answer(std::shared_ptr<LobbySession>(s));
  ASSERT_TRUE(shows("Room QXRTZ"));
  s->SetLobby([](network::Lobby& l) {
    l.Started = true;
    l.Linked = true;
  });
  ASSERT_TRUE(eventually([&] {
    w.Frame();
    return nextScene() == "game";
  }));
  EXPECT_TRUE(handover::TakeOnlineSession().has_value());
  EXPECT_FALSE(handover::TakeOnlineSession().has_value());
  EXPECT_EQ(win.nextScenes.load(), 1);
  EXPECT_FALSE(s->leaveEntered.IsClosed());  // the match owns it now
  EXPECT_EQ(lastPage(), PageCustom);
}

TEST_F(OnlineScene, TheStatusIsAskedEveryTenSecondsAndSoonAfterTheQueueChanges) {
  visitWith("Mira");
  ASSERT_TRUE(eventually([&] { return api->statuses.load() == 1; }));
  now = now.load() + std::chrono::seconds(10);
  w.Frame();
  EXPECT_EQ(api->statuses.load(), 1);
  now = now.load() + std::chrono::milliseconds(10);
  w.Frame();
  ASSERT_TRUE(eventually([&] { return api->statuses.load() == 2; }));
  // Into the queue: the status follows within a second.
  click(panelButton("Find Match"));
  auto s = std::make_shared<testing::FakeSession>();
  s->SetLobby([](network::Lobby& l) { l.Searching = true; });
  dials->calls.At(0)->Answer(std::shared_ptr<LobbySession>(s));
  ASSERT_TRUE(shows("Searching for an opponent…"));
  EXPECT_EQ(api->statuses.load(), 2);
  now = now.load() + std::chrono::milliseconds(1010);
  w.Frame();
  EXPECT_TRUE(eventually([&] { return api->statuses.load() == 3; }));
}

TEST_F(OnlineScene, AKeyThatCannotBeSavedShowsFromTheFirstFrame) {
  // The program folder cannot be made under a file.
  ::setenv("HOME", (fs::path(home) / "not-a-folder").c_str(), 1);
  { std::ofstream(fs::path(home) / "not-a-folder") << "x"; }
  visitWith("Mira");
  const Strings texts = v->panelTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().rfind("Could not save your player key: ", 0), 0u) << texts.back();
  const std::string key = settings::Get().PlayerKey;
  EXPECT_EQ(key.size(), 43u);  // in force for this run all the same
  EXPECT_EQ(texts.back().find(key), std::string::npos);
  // Saving the name fails the same way and says so.
  click(v->tabs()[4]);
  ASSERT_TRUE(shows("Name & Server"));
  enter();
  ASSERT_TRUE(eventually([&] {
    w.Frame();
    const Strings t = v->panelTexts();
    return !t.empty() && t.back().rfind("Could not save settings: ", 0) == 0;
  }));
  EXPECT_EQ(v->controller()->State().Name, "Mira");
}

}  // namespace
}  // namespace corv::online
