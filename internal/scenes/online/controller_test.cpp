/*
 * Drives the controller against fakes whose dials and requests wait until the test answers them,
 * so a case decides when an attempt ends. A case usually clicks through Do, fetches the resulting
 * call from the fake by its index, answers it and polls State until the result shows, because
 * answers land on other tasks. After changing a fake lobby the cases read State first and only
 * then look for a handover or a closed session. A held call has no time limit of its own, so one
 * left unanswered keeps its task waiting.
 */
#include "internal/scenes/online/controller.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/random.h"
#include "internal/scenes/online/fakes_test.h"

namespace corv::online {
namespace {

using namespace corv::online::testing;
using Strings = std::vector<std::string>;

constexpr const char* kServer = "ws://127.0.0.1:7420/ws";

// arg carries the faction for ActRace (-1 is Random) and 1 or 0 for ActReady; the other actions
// here leave it at 0.
Button act(Action a, int arg = 0) { return Button{"", a, arg, false}; }

// The fixture shares api and dials with the controller, which lets a case answer calls that the
// controller's tasks are still waiting in.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State st;
    st.Name = "Mira";
    st.Server = kServer;
    // This is the 2 in the expected dial texts. No tag is set, so the profile cannot be asked for
    // until a lobby brings one.
    st.Race = 2;
    // Each case starts afresh: SetUp runs again inside loops of cases.
    api = std::make_shared<FakeAPI>();
    dials = std::make_shared<FakeDials>();
    c = NewController(st, "secret-key", network::Dialer{}, api, Make(dials));
  }

  // Opens a session the way the player does (Host Game) and hands it the fake.
  std::shared_ptr<FakeSession> open(std::function<void(network::Lobby&)> lobby = nullptr) {
    auto s = std::make_shared<FakeSession>();
    // The lobby is filled before the dial is answered, so the first State that reports the session
    // can already show it.
    if (lobby) s->SetLobby(lobby);
    // The count before the click is the index of the call the click makes, so open also works
    // after earlier dials.
    const size_t n = dials->calls.Count();
    c->Do(act(ActHost), "");
    auto call = dials->calls.At(n);
    if (!call) return s;
    call->Answer(std::shared_ptr<LobbySession>(s));
    EXPECT_TRUE(eventually([&] { return c->State().InSession; }));
    return s;
  }

  std::shared_ptr<FakeAPI> api;
  std::shared_ptr<FakeDials> dials;
  std::shared_ptr<Controller> c;
};

// Checks the busy text and the dial for each way in. A room code loses its outer blanks and is put
// in capitals before both uses: " ab3k9 " gives "Joining room AB3K9…" and a dial to AB3K9. A code
// that is blank after trimming sets the error line and dials nothing.
TEST_F(ControllerTest, ConnectionActionsDialWithTheirBusyText) {
  struct Case {
    Action a;
    std::string code;
    std::string busy;
    std::string call;  // empty: nothing dialled
    std::string err;
  };
  const Case cases[] = {
      {ActQueue, "", "Connecting to the ranked queue…", "queue ws://127.0.0.1:7420/ws 2 Mira/secret-key", ""},
      {ActHost, "", "Opening a room…", "host ws://127.0.0.1:7420/ws 2 Mira/secret-key", ""},
      {ActJoin, " ab3k9 ", "Joining room AB3K9…", "join AB3K9 ws://127.0.0.1:7420/ws 2 Mira/secret-key", ""},
      {ActJoin, "\tQx7p2\n", "Joining room QX7P2…", "join QX7P2 ws://127.0.0.1:7420/ws 2 Mira/secret-key",
       ""},
      {ActJoin, "   ", "", "", "Type the room code your friend gave you"},
      {ActJoin, "", "", "", "Type the room code your friend gave you"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.busy + k.err);
    SetUp();
    const size_t before = dials->calls.Count();
    c->Do(act(k.a), k.code);
    const State st = c->State();
    // Busy can be checked without waiting: Do sets it before returning, and the held dial cannot
    // clear it yet.
    EXPECT_EQ(st.Busy, k.busy);
    EXPECT_EQ(st.Err, k.err);
    if (k.call.empty()) {
      EXPECT_EQ(dials->calls.Count(), before);
      continue;
    }
    auto call = dials->calls.At(before);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args, k.call);
    call->Answer(base::Error("cannot reach the match server at 127.0.0.1:7420 (refused)"));
    EXPECT_TRUE(eventually([&] { return c->State().Busy.empty(); }));
    // Err is read as soon as Busy is seen empty, so the controller has to change both in one step
    // for this to hold.
    EXPECT_EQ(c->State().Err, "cannot reach the match server at 127.0.0.1:7420 (refused)");
    EXPECT_FALSE(c->State().InSession);
  }
}

// Tries each kind of dial twice, once while the first is connecting and once inside the session.
// The busy text stays that of the first attempt, and the count of 1 at the end covers both tries.
TEST_F(ControllerTest, ASecondDialWhileConnectingOrInASessionIsIgnored) {
  for (Action second : {ActQueue, ActHost, ActJoin}) {
    SCOPED_TRACE(second);
    SetUp();
    c->Do(act(ActQueue), "");
    auto first = dials->calls.At(0);
    ASSERT_TRUE(first);
    c->Do(act(second), "AB3K9");
    EXPECT_EQ(c->State().Busy, "Connecting to the ranked queue…");
    auto s = std::make_shared<FakeSession>();
    first->Answer(std::shared_ptr<LobbySession>(s));
    ASSERT_TRUE(eventually([&] { return c->State().InSession; }));
    EXPECT_EQ(c->State().Busy, "");
    c->Do(act(second), "AB3K9");
    EXPECT_EQ(c->State().Busy, "");
    EXPECT_TRUE(c->State().InSession);
    EXPECT_EQ(dials->calls.Count(), 1u);
  }
}

TEST_F(ControllerTest, SuccessOpensTheSessionAndClearsTheNotice) {
  c->SetNotice("Last match: Victory");
  auto s = open([](network::Lobby& l) { l.Code = "AB3K9"; });
  const State st = c->State();
  EXPECT_TRUE(st.InSession);
  EXPECT_EQ(st.Notice, "");
  EXPECT_EQ(st.Lobby.Code, "AB3K9");
}

TEST_F(ControllerTest, CancelWhileConnectingLeavesALateSession) {
  for (Action cancel : {ActCancel, ActLeaveRoom}) {
    SCOPED_TRACE(cancel);
    SetUp();
    c->Do(act(ActHost), "");
    auto call = dials->calls.At(0);
    ASSERT_TRUE(call);
    // The dial is still held here, so clearing Busy cannot depend on the attempt coming back.
    c->Do(act(cancel), "");
    EXPECT_EQ(c->State().Busy, "");  // at once, before the attempt ends
    auto late = std::make_shared<FakeSession>();
    call->Answer(std::shared_ptr<LobbySession>(late));
    // The dial succeeded after the player gave up, so the controller has to leave the session
    // itself; it never shows in State, and no error is reported.
    EXPECT_TRUE(late->left.WaitFor(kPatience));
    const State st = c->State();
    EXPECT_FALSE(st.InSession);
    EXPECT_EQ(st.Busy, "");
    EXPECT_EQ(st.Err, "");
    // Idle again: a new attempt may start.
    c->Do(act(ActQueue), "");
    EXPECT_EQ(c->State().Busy, "Connecting to the ranked queue…");
    auto next = dials->calls.At(1);
    ASSERT_TRUE(next);
    // Nothing is checked after this answer; it lets the task waiting in the dial finish.
    next->Answer(base::Error("no answer from the server: timeout"));
  }
}

TEST_F(ControllerTest, AStaleAttemptsBlockingLeaveNeverBlocksState) {
  c->Do(act(ActQueue), "");
  auto call = dials->calls.At(0);
  ASSERT_TRUE(call);
  c->Do(act(ActCancel), "");
  auto late = std::make_shared<FakeSession>();
  late->holdLeave = true;  // as a Leave waiting for the 5 s write time-out
  call->Answer(std::shared_ptr<LobbySession>(late));
  // From here until leaveGate closes, the controller's task is known to be inside Leave. A
  // controller that kept its lock during that call would block the State below, and with it the
  // frames.
  ASSERT_TRUE(late->leaveEntered.WaitFor(kPatience));
  auto frame = std::async(std::launch::async, [&] { return c->State(); });
  EXPECT_EQ(frame.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(frame.get().InSession);
  late->leaveGate.Close();
  EXPECT_TRUE(late->left.WaitFor(kPatience));
}

TEST_F(ControllerTest, RandomPicksAFactionPerAttemptAndSendsAConcreteOneInARoom) {
  constexpr uint64_t kSeed = 20261215;
  // A second generator with the same seed foretells the controller's draws, as long as both draw
  // equally often and in the same order.
  base::Random expect = base::Random::RaceChoice(kSeed);
  seedRaces(kSeed);
  c->Do(act(ActRace, -1), "");
  for (int i = 0; i < 6; ++i) {
    c->Do(act(ActQueue), "");
    auto call = dials->calls.At(static_cast<size_t>(i));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args,
              "queue ws://127.0.0.1:7420/ws " + std::to_string(expect.Below(3)) + " Mira/secret-key");
    // Cancelling makes the controller idle at once, so the next round can dial while this call is
    // only now being answered. Each round takes one draw.
    c->Do(act(ActCancel), "");
    call->Answer(base::Error("given up"));
  }
  EXPECT_EQ(c->State().Race, -1);

  // The six attempts have used up draws, so both generators are seeded again for the room.
  SetUp();
  seedRaces(kSeed);
  expect = base::Random::RaceChoice(kSeed);
  auto s = open();  // dialled as Vavuzoviv: no draw
  c->Do(act(ActRace, -1), "");
  // A concrete faction between two Randoms takes no draw, so the sends are the first draw, 0, and
  // the second draw.
  c->Do(act(ActRace, 0), "");
  c->Do(act(ActRace, -1), "");
  ASSERT_TRUE(eventually([&] { return s->Sent().size() == 3; }));
  const int first = static_cast<int>(expect.Below(3));
  const int second = static_cast<int>(expect.Below(3));
  EXPECT_EQ(s->Sent(),
            (Strings{"race " + std::to_string(first), "race 0", "race " + std::to_string(second)}));
  EXPECT_EQ(c->State().Race, -1);  // Random stays marked
}

TEST_F(ControllerTest, AFactionChangeInARankedSessionSendsNothing) {
  auto s = open();
  // Queued since the last frame: the controller has not seen the lobby say ranked yet.
  s->SetLobby([](network::Lobby& l) {
    l.Ranked = true;
    l.Searching = true;
  });
  // No State is read between the lobby change and this click, so Do has to look at the session's
  // own lobby to know that it is ranked.
  c->Do(act(ActRace, 1), "");
  c->Do(act(ActReady, 1), "");  // a later send shows the race was never queued before it
  ASSERT_TRUE(eventually([&] { return !s->Sent().empty(); }));
  EXPECT_EQ(s->Sent(), (Strings{"ready 1"}));
  // The choice is still kept for the player, although the session was not told of it.
  EXPECT_EQ(c->State().Race, 1);
}

// Sends are queued and leave one at a time in click order, on a task other than the caller's. Were
// they made inside Do, the held first send would block this test at the ActRace click.
TEST_F(ControllerTest, LobbySendsLeaveInOrderAndTheirErrorsReachTheErrorLine) {
  auto s = open();
  // One step up from Medium; it is the 2 in "bots 2" below.
  c->Do(act(ActBotLevel), "");  // Hard
  s->HoldNextSend();
  c->Do(act(ActRace, 1), "");
  // Once the fake reports the send as entered, the clicks that follow are sure to arrive while it
  // is stuck.
  ASSERT_TRUE(s->sendEntered.WaitFor(kPatience));
  // The first send is stuck on the network; the scene's task is not.
  c->Do(act(ActReady, 1), "");
  c->Do(act(ActReady, 0), "");
  c->Do(act(ActStart), "");
  c->Do(act(ActStartBots), "");
  s->sendGate.Close();
  ASSERT_TRUE(eventually([&] { return s->Sent().size() == 5; }));
  EXPECT_EQ(s->Sent(), (Strings{"race 1", "ready 1", "ready 0", "start", "bots 2"}));
  EXPECT_EQ(c->State().Err, "");

  s->FailSends("not connected to the server");
  c->Do(act(ActReady, 1), "");
  EXPECT_TRUE(eventually([&] { return c->State().Err == "not connected to the server"; }));

  // Without a session nothing is sent and nothing fails.
  c->Do(act(ActLeaveRoom), "");
  // Checked without waiting, so Do must not return from ActLeaveRoom before the session is left.
  EXPECT_TRUE(s->left.IsClosed());
  // The fake records a message before it fails it, so the failed "ready 1" counts and this is 6.
  const size_t sent = s->Sent().size();
  c->Do(act(ActStart), "");
  c->Do(act(ActRace, 0), "");
  EXPECT_EQ(s->Sent().size(), sent);
  EXPECT_EQ(c->State().Err, "");
  EXPECT_EQ(c->State().Race, 0);
}

// The offset moves by 15 and stops at 0, so Prev from 0 stays there and Prev from 15 returns to 0.
// The bot level goes round from Medium to Hard to Easy and back. Each step starts from the state
// the one before left, and an unknown action, 99, changes neither.
TEST_F(ControllerTest, LadderOffsetsAndBotLevels) {
  struct Step {
    Action a;
    int offset;
    ai::Difficulty level;
  };
  const Step steps[] = {
      {ActLadderPrev, 0, ai::DifficultyMedium},  {ActLadderNext, 15, ai::DifficultyMedium},
      {ActLadderNext, 30, ai::DifficultyMedium}, {ActLadderPrev, 15, ai::DifficultyMedium},
      {ActBotLevel, 15, ai::DifficultyHard},     {ActBotLevel, 15, ai::DifficultyEasy},
      {ActBotLevel, 15, ai::DifficultyMedium},   {ActLadderPrev, 0, ai::DifficultyMedium},
      {ActLadderPrev, 0, ai::DifficultyMedium},  {static_cast<Action>(99), 0, ai::DifficultyMedium},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    c->Do(act(s.a), "");
    const State st = c->State();
    EXPECT_EQ(st.LadderOffset, s.offset);
    EXPECT_EQ(st.BotLevel, s.level);
  }
  // A level outside the known three falls back to Medium.
  EXPECT_EQ(nextLevel(static_cast<ai::Difficulty>(7)), ai::DifficultyMedium);
}

// The controller remembers the lobby error text that was last marked seen and hides the same text,
// although the lobby still carries it. Only the latest is remembered: after "room is full" has
// been seen, "seat taken" shows a second time.
TEST_F(ControllerTest, ALobbyErrorShowsOnceAndAgainWhenItChanges) {
  auto s = open();
  s->SetLobby([](network::Lobby& l) { l.Err = "seat taken"; });
  EXPECT_EQ(c->State().Err, "seat taken");
  c->Do(act(ActLadderNext), "");  // any action marks it seen
  EXPECT_EQ(c->State().Err, "");
  EXPECT_EQ(c->State().Err, "");
  s->SetLobby([](network::Lobby& l) { l.Err = "room is full"; });
  EXPECT_EQ(c->State().Err, "room is full");
  c->Do(act(ActLadderNext), "");
  EXPECT_EQ(c->State().Err, "");
  s->SetLobby([](network::Lobby& l) { l.Err = "seat taken"; });
  EXPECT_EQ(c->State().Err, "seat taken");
}

TEST_F(ControllerTest, StatusAnswersForAnOldServerAreDropped) {
  c->RefreshStatus();
  auto old = api->status.At(0);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->args, kServer);
  ASSERT_TRUE(c->SetIdentity("Mira", "  wss://play.example.org/ws  ").ok());
  auto fresh = api->status.At(1);  // asked at once for the new address
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->args, "wss://play.example.org/ws");
  // The numbers 1 and 40 tell the two answers apart. The old one is given first, so a controller
  // that accepted it could show 1.
  old->Answer(ServerStatus{1, 2, 3});
  fresh->Answer(ServerStatus{40, 5, 6});
  ASSERT_TRUE(eventually([&] { return c->State().Status.has_value(); }));
  EXPECT_EQ(c->State().Status->Online, 40);

  // Answers for the current address replace each other; an error clears the answer.
  c->RefreshStatus();
  api->status.At(2)->Answer(base::Error("cannot reach the server: refused"));
  ASSERT_TRUE(eventually([&] { return !c->State().StatusErr.empty(); }));
  EXPECT_FALSE(c->State().Status.has_value());
  EXPECT_EQ(c->State().StatusErr, "cannot reach the server: refused");
  c->RefreshStatus();
  api->status.At(3)->Answer(ServerStatus{7, 0, 0});
  ASSERT_TRUE(eventually([&] { return c->State().Status.has_value(); }));
  EXPECT_EQ(c->State().StatusErr, "");

  // The same server again, written with blanks: nothing is dropped and nothing is asked.
  ASSERT_TRUE(c->SetIdentity("Mira", "wss://play.example.org/ws ").ok());
  // The address is trimmed before it is compared, so this is no change of server. The count stays
  // at the four requests made above, indexes 0 to 3.
  EXPECT_TRUE(c->State().Status.has_value());
  EXPECT_EQ(api->status.Count(), 4u);
}

TEST_F(ControllerTest, SetIdentity) {
  // A refused name stays on the error line and changes nothing.
  auto bad = c->SetIdentity("M", "");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "names are 2 to 16 characters");
  EXPECT_EQ(c->State().Err, "names are 2 to 16 characters");
  EXPECT_EQ(c->State().Name, "Mira");

  // Load a ladder and a profile, then change the name only: both go, the status stays.
  c->SetPage(PageLadder);
  api->ladder.At(0)->Answer(online::Leaderboard{{{1, "A", "T", 2000, "Gold", 1, 0}}});
  ASSERT_TRUE(eventually([&] { return c->State().Ladder != nullptr; }));
  // Runs of blanks inside the name shrink to one, and a blank server stands for the default, so
  // this call changes the address as well as the name.
  ASSERT_TRUE(c->SetIdentity("  Mira   Vale ", "  ").ok());
  State st = c->State();
  EXPECT_EQ(st.Name, "Mira Vale");
  EXPECT_EQ(st.Server, network::DefaultServerURL);
  EXPECT_EQ(st.Ladder, nullptr);
  EXPECT_EQ(st.Err, "");
  auto status = api->status.At(0);  // the server changed from kServer to the default
  ASSERT_TRUE(status);
  EXPECT_EQ(status->args, network::DefaultServerURL);
  status->Answer(ServerStatus{1, 1, 1});
}

TEST_F(ControllerTest, LadderAndProfileRequests) {
  c->SetPage(PageLadder);
  auto first = api->ladder.At(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->args, std::string(kServer) + " 100");
  first->Answer(online::Leaderboard{{{1, "A", "T", 2000, "Gold", 1, 0}}});
  ASSERT_TRUE(eventually([&] { return c->State().Ladder != nullptr; }));
  // ActRefresh asks again for whatever the current page shows: the ladder here, the profile
  // further down.
  c->Do(act(ActRefresh), "");
  api->ladder.At(1)->Answer(base::Error("server said 502 Bad Gateway"));
  ASSERT_TRUE(eventually([&] { return !c->State().LadderErr.empty(); }));
  EXPECT_EQ(c->State().LadderErr, "Could not read the ladder: server said 502 Bad Gateway");
  ASSERT_NE(c->State().Ladder, nullptr);  // the old answer stays
  EXPECT_EQ(c->State().Ladder->Entries.size(), 1u);

  // Without a tag the profile is not asked for.
  c->SetPage(PageProfile);
  c->RefreshProfile();
  // Leaves the profile page, so that opening it again below is a real change of page.
  c->SetPage(PageRanked);
  EXPECT_EQ(api->profile.Count(), 0u);
  EXPECT_EQ(c->State().ProfilePage, nullptr);

  // The tag comes with the lobby's profile; from then on the profile is read by name and tag.
  auto s = open([](network::Lobby& l) {
    network::Profile p;
    p.Tag = "4F2";
    p.PlacementLeft = 5;
    l.Profile = p;
  });
  EXPECT_EQ(c->State().Tag, "4F2");
  ASSERT_TRUE(c->State().Profile.has_value());
  c->Do(act(ActLeaveRoom), "");  // the tag stays once the session is over
  c->SetPage(PageProfile);
  // Index 0 shows that the earlier visits, made without a tag, asked for nothing.
  auto req = api->profile.At(0);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->args, std::string(kServer) + " Mira#4F2");
  online::ProfilePage page;
  page.Profile.Tag = "4F2";
  page.Profile.Rating = 1510;
  req->Answer(page);
  ASSERT_TRUE(eventually([&] { return c->State().ProfilePage != nullptr; }));
  // The answer also replaces the profile that came with the lobby, so the rating shows outside the
  // profile page too.
  EXPECT_EQ(c->State().Profile->Rating, 1510);
  c->Do(act(ActRefresh), "");
  api->profile.At(1)->Answer(base::Error("cannot reach the server: refused"));
  ASSERT_TRUE(eventually([&] { return !c->State().ProfileErr.empty(); }));
  EXPECT_EQ(c->State().ProfileErr, "Could not read your profile: cannot reach the server: refused");
  EXPECT_NE(c->State().ProfilePage, nullptr);
}

// A session is handed over once it is both started and linked; started alone keeps it in the
// lobby. TakeStarted then gives it away once and returns null afterwards, and an error in the same
// snapshot is shown without stopping the handover.
TEST_F(ControllerTest, AStartedAndLinkedSessionIsHandedOverOnceEvenWithAnError) {
  auto s = open([](network::Lobby& l) { l.Code = "AB3K9"; });
  EXPECT_EQ(c->TakeStarted(), nullptr);
  s->SetLobby([](network::Lobby& l) {
    l.Started = true;
    l.Link = "Linking…";
  });
  EXPECT_TRUE(c->State().InSession);  // started, but the link is not up yet
  s->SetLobby([](network::Lobby& l) {
    l.Linked = true;
    l.Err = "peer slow";
  });
  // This read is where the controller meets the linked lobby: it takes the session out of the
  // screen and keeps it ready for TakeStarted.
  const State st = c->State();
  EXPECT_EQ(st.Err, "peer slow");
  EXPECT_FALSE(st.InSession);
  EXPECT_EQ(st.Lobby.Code, "AB3K9");  // the last snapshot stays
  auto taken = c->TakeStarted();
  EXPECT_EQ(taken.get(), s.get());
  EXPECT_EQ(c->TakeStarted(), nullptr);
  c->Close();
  EXPECT_FALSE(s->left.IsClosed());  // it belongs to the match now
}

TEST_F(ControllerTest, CloseLeavesAStartedSessionNobodyTook) {
  auto s = open();
  s->SetLobby([](network::Lobby& l) {
    l.Started = true;
    l.Linked = true;
  });
  // The State call matters: it moves the session from open to started but not taken. Close must
  // leave a session in that place too, since no match has become its owner.
  EXPECT_FALSE(c->State().InSession);
  c->Close();
  EXPECT_TRUE(s->left.IsClosed());
  EXPECT_EQ(c->TakeStarted(), nullptr);
}

TEST_F(ControllerTest, AnEndedSessionIsClosedOnATaskAndTheLobbyEmptied) {
  auto s = open([](network::Lobby& l) {
    l.Code = "AB3K9";
    // A winner other than -1 is set so that the reset to -1 below can be seen.
    l.Winner = 1;
  });
  s->SetLobby([](network::Lobby& l) {
    l.Ended = true;
    l.Err = "the host cancelled the room";
  });
  const State st = c->State();
  EXPECT_FALSE(st.InSession);
  EXPECT_EQ(st.Err, "the host cancelled the room");
  EXPECT_EQ(st.Lobby.Code, "");
  EXPECT_EQ(st.Lobby.Winner, -1);
  // An ended session is closed and not left, and this needs a wait because Close runs on another
  // task.
  EXPECT_TRUE(s->closed.WaitFor(kPatience));
  EXPECT_FALSE(s->left.IsClosed());
  c->Do(act(ActStart), "");  // nothing left to send to
  EXPECT_TRUE(s->Sent().empty());
}

TEST_F(ControllerTest, CloseLeavesTheOpenSession) {
  auto s = open([](network::Lobby& l) { l.Code = "AB3K9"; });
  // The session is left before Close returns, hence the check without a wait, and the lobby goes
  // back to empty with winner -1.
  c->Close();
  EXPECT_TRUE(s->left.IsClosed());
  const State st = c->State();
  EXPECT_FALSE(st.InSession);
  EXPECT_EQ(st.Lobby.Code, "");
  EXPECT_EQ(st.Lobby.Winner, -1);
}

TEST(Pages, Names) {
  EXPECT_EQ(String(PageRanked), "Ranked Quick Match");
  EXPECT_EQ(String(PageCustom), "Custom Game");
  EXPECT_EQ(String(PageLadder), "Ladder");
  EXPECT_EQ(String(PageProfile), "My Profile");
  EXPECT_EQ(String(PageIdentity), "Name & Server");
  // A value outside the known pages gets the same name as PageIdentity.
  EXPECT_EQ(String(static_cast<Page>(12)), "Name & Server");
}

}  // namespace
}  // namespace corv::online
