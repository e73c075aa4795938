// The match-server session against a scripted lobby server in the test (the loopback test server).
#include <ifaddrs.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "internal/network/answerer_test.h"
#include "internal/network/fake_time_test.h"
#include "internal/network/session.h"
#include "internal/network/viewcodec.h"
#include "tests/loopback/loopback.h"

namespace corv::network {
namespace {

using namespace std::chrono_literals;
// A lobby server that runs script(conn, n) for the n-th connection (from 0) on a thread of its own and
// records every text each connection receives.
class scriptedServer {
 public:
  // Wraps one accepted connection for a script. It holds a reference, not a copy, so it must not
  // be kept beyond the script call that receives it.
  struct Conn {
    loopback::ServerConn& conn;
    int index;

    // The next message, or nothing once the client has gone.
    std::optional<LobbyMsg> Read() {
      // A text that does not decode also yields nothing, so a script's read loop ends on a
      // malformed message just as it does when the client has gone.
      auto text = conn.Read();
      if (!text) return std::nullopt;
      auto m = DecodeLobbyMsg(*text);
      return m.ok() ? std::optional<LobbyMsg>(*m) : std::nullopt;
    }
    void Send(const std::string& json) { conn.Send(json); }
    void Send(const LobbyMsg& m) { Send(EncodeLobbyMsg(m)); }
    // Closes the connection, its close frame saying why.
    void Close(const std::string& reason) { conn.Close(reason); }
    // Reads until the client goes, answering offers with reply(sdp) when given.
    void Drain(const std::function<std::string(const std::string&)>& reply = nullptr) {
      // Besides answering offers, this loop keeps the script running. A script that returns
      // instead lets its connection drop, which the reconnection tests use on purpose.
      while (auto m = Read()) {
        if (m->Op == "offer" && reply) {
          LobbyMsg a;
          a.Op = "answer";
          a.SDP = reply(m->SDP);
          Send(a);
        }
      }
    }
  };

  // options is static because it runs before server_, the only member, has been built.
  explicit scriptedServer(std::function<void(Conn&)> script) : server_(options(std::move(script))) {}

  std::string URL() const { return "ws://127.0.0.1:" + std::to_string(server_.Port()) + "/ws"; }

  // Waits until connection n has received at least k texts, and returns them.
  std::vector<std::string> Texts(int n, size_t k, std::chrono::seconds limit = 20s) {
    return server_.Texts(n, k, limit);
  }
  bool WaitConnections(int n, std::chrono::milliseconds limit) { return server_.WaitConnections(n, limit); }
  bool WaitClosed(int n, std::chrono::seconds limit = 20s) { return server_.WaitEnded(n, limit); }

 private:
  static loopback::ServerOptions options(std::function<void(Conn&)> script) {
    loopback::ServerOptions o;
    // Every connection runs this one stored script on its own thread, so anything a script
    // captures by reference and shares with the test needs a lock, and must be declared before the
    // server so that it outlives it.
    o.Script = [script = std::move(script)](loopback::ServerConn& c) {
      Conn conn{c, c.Index()};
      script(conn);
    };
    return o;
  }

  loopback::Server server_;
};

// The supervisor's and retry periods are short so that reconnection tests finish quickly. The 5 s
// limits are long enough for a test to tell a prompt reaction from a time-out.
Dialer testDialer() {
  Dialer d;
  d.As = Identity{"Ann", "k-1"};
  d.WebRTC = LoopbackWebRTC();
  d.Timeouts.Hello = 5s;
  d.Timeouts.Supervise = 20ms;
  d.Timeouts.Retry = 50ms;
  d.Timeouts.Answer = 5s;
  return d;
}

LobbyMsg op(const char* name) {
  LobbyMsg m;
  m.Op = name;
  return m;
}

// Waits until the session's lobby satisfies pred.
bool waitLobby(Session& s, const std::function<bool(const Lobby&)>& pred, std::chrono::seconds limit = 20s) {
  // The steady clock keeps the limit right even if the system time is changed during the wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred(s.Lobby())) return true;
    std::this_thread::sleep_for(5ms);  // polling, as the scenes do every frame
  }
  // One last look after the deadline, so a state reached during the final sleep still counts.
  return pred(s.Lobby());
}

// Compares whole strings, which pins the key order as well as the values. Race, slot and winner
// are written even when 0, while the other fields are left out when empty, zero or false: ready
// appears as true or not at all.
TEST(LobbyMsgTest, EveryMessageTheProgramSendsHasItsExactJSON) {
  struct Case {
    LobbyMsg m;
    const char* want;
  };
  auto with = [](const char* o, auto fn) {
    LobbyMsg m = op(o);
    fn(m);
    return m;
  };
  const Case cases[] = {
      {with("join",
            [](LobbyMsg& m) { m.Version = 4, m.Code = "AB12", m.Race = 2, m.Name = "Ann", m.Key = "k-1"; }),
       R"({"op":"join","v":4,"code":"AB12","race":2,"slot":0,"winner":0,"name":"Ann","key":"k-1"})"},
      {with("queue", [](LobbyMsg& m) { m.Version = 4, m.Race = 1, m.Name = "Ann", m.Key = "k-1"; }),
       R"({"op":"queue","v":4,"race":1,"slot":0,"winner":0,"name":"Ann","key":"k-1"})"},
      {with("host", [](LobbyMsg& m) { m.Version = 4, m.Name = "A<b>", m.Key = "k"; }),
       R"({"op":"host","v":4,"race":0,"slot":0,"winner":0,"name":"A\u003cb\u003e","key":"k"})"},
      {with("rejoin",
            [](LobbyMsg& m) {
              m.Version = 4, m.Code = "AB12", m.Token = "t1", m.Name = "Ann", m.Key = "k-1";
            }),
       R"({"op":"rejoin","v":4,"code":"AB12","token":"t1","race":0,"slot":0,"winner":0,"name":"Ann","key":"k-1"})"},
      {with("race", [](LobbyMsg& m) { m.Race = 2; }), R"({"op":"race","race":2,"slot":0,"winner":0})"},
      {with("ready", [](LobbyMsg& m) { m.Ready = true; }),
       R"({"op":"ready","race":0,"ready":true,"slot":0,"winner":0})"},
      {with("ready", [](LobbyMsg&) {}), R"({"op":"ready","race":0,"slot":0,"winner":0})"},
      {op("start"), R"({"op":"start","race":0,"slot":0,"winner":0})"},
      {with("start", [](LobbyMsg& m) { m.Bots = true, m.Difficulty = 3; }),
       R"({"op":"start","race":0,"bots":true,"difficulty":3,"slot":0,"winner":0})"},
      {with("offer", [](LobbyMsg& m) { m.SDP = "v=0\r\n"; }),
       R"({"op":"offer","race":0,"sdp":"v=0\r\n","slot":0,"winner":0})"},
      {op("leave"), R"({"op":"leave","race":0,"slot":0,"winner":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeLobbyMsg(c.m), c.want);
}

TEST(LobbyMsgTest, ReadingIgnoresUnknownKeysAndRefusesWhatIsNotAnObject) {
  // Mixes good fields with an unknown object and a slot of the wrong type; neither may spoil the
  // fields around it.
  auto m = DecodeLobbyMsg(
      R"({"op":"match","extra":{"a":1},"match":{"Map":"m","Seed":9007199254740993,"Races":[0,2],"Slot":1},)"
      R"("ice":[{"urls":["stun:127.0.0.1:3478"],"username":"u"}],"slot":"x"})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->Op, "match");
  ASSERT_TRUE(m->Match);
  // The seed is 2^53 + 1, the first whole number a double cannot hold. Read through a double it
  // would come back as 9007199254740992.
  EXPECT_EQ(m->Match->Seed, 9007199254740993);
  EXPECT_EQ(m->Match->Races, (std::vector<unit::Race>{unit::Race::Rivuziva, unit::Race::Vavuzoviv}));
  // The text "x" is no number, so the slot keeps its default of 0 and the message is still
  // accepted.
  EXPECT_EQ(m->Slot, 0);
  ASSERT_EQ(m->ICE.size(), 1u);
  EXPECT_EQ(m->ICE[0].Username, "u");
  // The inputs are nothing at all, an array, an object cut short, and null, which is valid JSON
  // but not an object.
  for (const char* bad : {"", "[1]", "{\"op\":", "null"}) EXPECT_FALSE(DecodeLobbyMsg(bad).ok()) << bad;
}

// Covers what the dial makes of the server's first message. Joined and queued open a session;
// error and kicked are refusals carrying the server's own words, even if there are none; any other
// op is an error that does not count as a refusal.
TEST(SessionTest, FirstRepliesAreAcceptedOrRefused) {
  struct Case {
    std::string reply;
    bool ok;
    std::string err;
    bool refusal;
  };
  const Case cases[] = {
      {R"({"op":"joined","code":"AB12","token":"t","slot":1})", true, "", false},
      {R"({"op":"queued","queue":{"seconds":3,"players":5,"window":100}})", true, "", false},
      {R"({"op":"status","msg":"hi"})", false, "unexpected reply \"status\"", false},
      {R"({"op":"error"})", false, "", true},
      {R"({"op":"kicked","msg":"full"})", false, "full", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    scriptedServer server([&](scriptedServer::Conn& conn) {
      // The hello is read before the reply is sent, so each reply really answers a join.
      if (!conn.Read()) return;
      conn.Send(c.reply);
      conn.Drain();
    });
    // The code is typed with blanks and a line end around it. The join text checked below carries
    // plain AB12, so the dialer has to trim it.
    auto s = testDialer().Join(grevel::task::Context::Background(), server.URL(), 2, "  AB12 \n");
    ASSERT_EQ(s.ok(), c.ok);
    EXPECT_EQ(server.Texts(0, 1).at(0),
              R"({"op":"join","v":4,"code":"AB12","race":2,"slot":0,"winner":0,"name":"Ann","key":"k-1"})");
    if (s.ok()) {
      // No winner is -1 rather than 0, because 0 is a value that an over message can carry.
      EXPECT_EQ((*s)->Lobby().Winner, -1);
      (*s)->Close();
      continue;
    }
    EXPECT_EQ(s.error().Message(), c.err);
    EXPECT_EQ(IsRefusal(s.error()), c.refusal);
  }
}

TEST(SessionTest, AnUnreachableLoopbackServerAsksForOneUnderNameAndServer) {
  // Starting a server and destroying it yields a port number that was free a moment ago, so the
  // dial meets a closed port instead of some other program.
  uint16_t port = 0;
  {
    loopback::Server s({});
    port = s.Port();
  }  // closed again: nothing listens there now
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    const std::string url = "ws://" + host + ":" + std::to_string(port) + "/ws";
    auto s = testDialer().Queue(grevel::task::Context::Background(), url, 0);
    ASSERT_FALSE(s.ok());
    const std::string& msg = s.error().Message();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text inside the brackets is the system's reason and is left unchecked.
    EXPECT_EQ(msg.rfind("cannot reach the match server at " + url + " (", 0), 0u) << msg;
    EXPECT_TRUE(msg.ends_with(" — this build has no online server set; enter one under Name & Server"))
        << msg;
    // k-1 is the key that testDialer gives the player; an error text meant for the screen must not
    // repeat it.
    EXPECT_EQ(msg.find("k-1"), std::string::npos);
  }
}

// Sends one message of each kind in a row and looks at the lobby once, at the end. Fields set by
// an early message must therefore survive the later ones that do not mention them.
TEST(SessionTest, EveryReceivedMessageUpdatesTheLobby) {
  scriptedServer server([](scriptedServer::Conn& conn) {
    if (!conn.Read()) return;
    conn.Send(R"({"op":"joined","code":"AB12","token":"t1","slot":1,"host":true,"ranked":false,)"
              R"("profile":{"name":"Ann","rating":1500},"ice":[{"urls":["stun:127.0.0.1:9"]}]})");
    conn.Send(
        R"({"op":"lobby","seats":[{"slot":0,"race":2,"taken":true,"name":"Bo"},{"slot":1,"ready":true}]})");
    conn.Send(R"({"op":"status","msg":"waiting"})");
    conn.Send(R"({"op":"match","ice":[{"urls":["stun:127.0.0.1:10"]}]})");  // no match object: nothing
    conn.Send(R"({"op":"queued","queue":{"seconds":4,"players":9,"window":50}})");
    conn.Send(R"({"op":"over","winner":1,"rated":{"before":1500,"after":1516,"league":"Gold"}})");
    conn.Send(R"({"op":"countdown","seconds":0})");
    conn.Send(R"({"op":"error","msg":"done"})");
    conn.Drain();
  });
  auto s = testDialer().Host(grevel::task::Context::Background(), server.URL(), 1);
  ASSERT_TRUE(s.ok()) << s.error().Message();
  // The error is the last message sent, and messages are applied in order, so once its text shows,
  // the earlier ones have been applied too.
  ASSERT_TRUE(waitLobby(**s, [](const Lobby& l) { return l.Err == "done"; }));
  // One copy serves all the checks, so they describe the same moment.
  Lobby l = (*s)->Lobby();
  EXPECT_EQ(l.Code, "AB12");
  EXPECT_EQ(l.Slot, 1);
  EXPECT_TRUE(l.Host);
  ASSERT_TRUE(l.Profile);
  EXPECT_EQ(l.Profile->Rating, 1500);
  ASSERT_EQ(l.Seats.size(), 2u);
  EXPECT_EQ(l.Seats[0].Name, "Bo");
  EXPECT_TRUE(l.Seats[1].Ready);
  // The match message above had no match object, so it must not start a match.
  EXPECT_FALSE(l.Started);
  EXPECT_EQ(l.Status, "waiting");  // a countdown of 0 leaves the status alone
  EXPECT_TRUE(l.Linked);
  // With 0 seconds to go, the start cannot lie in the future.
  EXPECT_LE(l.StartsAt, std::chrono::steady_clock::now());
  // The joined message said false, so true here has to come from a later message in the sequence.
  EXPECT_TRUE(l.Ranked);
  EXPECT_TRUE(l.Searching);
  EXPECT_EQ(l.Queue.Players, 9);
  EXPECT_TRUE(l.Over);
  EXPECT_EQ(l.Winner, 1);
  ASSERT_TRUE(l.Rated);
  EXPECT_EQ(l.Rated->After, 1516);
  (*s)->Close();
}

// Follows the whole path to a link: joined, match, the client's offer, the answer, then Online. An
// answer that arrives before any offer was made belongs to nothing and has to be dropped; if the
// first offer took the text "stale" as its answer, the link could not come up.
TEST(SessionTest, AMatchLinksThroughTheServerAndDropsAStaleAnswer) {
  Answerer answerer;
  scriptedServer server([&](scriptedServer::Conn& conn) {
    if (!conn.Read()) return;
    conn.Send(R"({"op":"joined","code":"AB12","token":"t1","slot":1})");
    conn.Send(R"({"op":"answer","sdp":"stale"})");  // left over: the first offer must not take it
    conn.Send(R"({"op":"match","match":{"Map":"Capillary Crossing","Seed":7,"Races":[0,2],"Slot":1}})");
    // If the answerer fails, an empty SDP is sent, and the test then fails by never going online.
    conn.Drain([&](const std::string& offer) { return answerer.Answer(offer).value_or(""); });
  });
  auto s = testDialer().Join(grevel::task::Context::Background(), server.URL(), 0, "AB12");
  ASSERT_TRUE(s.ok()) << s.error().Message();
  ASSERT_TRUE(waitLobby(**s, [](const Lobby& l) { return l.Online; }));
  Lobby l = (*s)->Lobby();
  EXPECT_TRUE(l.Started);
  EXPECT_EQ(l.Match.Seed, 7);
  EXPECT_TRUE(l.Link.starts_with("Connected in ")) << l.Link;
  EXPECT_TRUE(l.Link.ends_with(" s — waiting for your opponent…")) << l.Link;
  // Starts false, so the check also fails if the callback is never run. The cancellation test
  // starts its flag at true for the same reason.
  bool mirror = false;
  (*s)->Client->ReadWorld([&](const world::World* w) { mirror = w != nullptr; });
  EXPECT_TRUE(mirror);
  // Online follows the link's health at once.
  (*s)->Client->Close();
  // There is no waiting here: Online has to be worked out when the lobby is asked for, not at the
  // supervisor's next wake-up.
  EXPECT_FALSE((*s)->Lobby().Online);
  (*s)->Close();
}

// The first offer is told to come back in 400 ms and the second is answered. The session must keep
// to that delay, neither offering again early nor sitting out the 5 s it allows for an answer.
TEST(SessionTest, AnOfferToldToWaitIsMadeAgainThenInsteadOfTimingOut) {
  Answerer answerer;
  std::mutex mu;
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> offers;
  std::chrono::steady_clock::time_point toldAt;
  scriptedServer server([&](scriptedServer::Conn& conn) {
    if (!conn.Read()) return;
    conn.Send(R"({"op":"joined","code":"AB12","token":"t1","slot":1})");
    conn.Send(R"({"op":"match","match":{"Map":"Capillary Crossing","Seed":7,"Races":[0,2],"Slot":1}})");
    while (auto m = conn.Read()) {
      if (m->Op != "offer") continue;
      // The count is copied out under the lock, so the reply can be chosen and sent without
      // holding it.
      size_t n = 0;
      {
        std::scoped_lock lock(mu);
        offers.emplace_back(m->SDP, std::chrono::steady_clock::now());
        n = offers.size();
        // Taken before the retry message is sent, so the measured wait can only be longer than the
        // session's own, and the lower bound of 400 ms holds.
        if (n == 1) toldAt = std::chrono::steady_clock::now();
      }
      if (n == 1) {
        conn.Send(R"({"op":"retry","race":0,"slot":0,"winner":0,"ms":400})");
      } else {
        LobbyMsg a = op("answer");
        a.SDP = answerer.Answer(m->SDP).value_or("");
        conn.Send(a);
      }
    }
  });
  auto s = testDialer().Join(grevel::task::Context::Background(), server.URL(), 0, "AB12");
  ASSERT_TRUE(s.ok()) << s.error().Message();
  ASSERT_TRUE(waitLobby(**s, [](const Lobby& l) { return l.Online; }));
  {
    std::scoped_lock lock(mu);
    ASSERT_EQ(offers.size(), 2u);
    // An equal SDP shows that the offer was repeated; a fresh attempt would have made a new one.
    EXPECT_EQ(offers[1].first, offers[0].first) << "the same attempt offers again";
    const auto waited = offers[1].second - toldAt;
    // The upper bound of 3 s lies between the 400 ms asked for and the 5 s answer limit, which
    // leaves room for a slow machine on one side and still catches a time-out on the other.
    EXPECT_GE(waited, 400ms);
    EXPECT_LT(waited, 3s) << "the session waited out its time-out for an answer";
  }
  // Being told to wait is not a failure, so the player must see no error.
  EXPECT_TRUE((*s)->Lobby().Err.empty()) << (*s)->Lobby().Err;
  (*s)->Close();
}

// Views stop on a working link: the session makes one new link and gives it the views' grace before
// judging it, instead of finding it stale at once by the old link's silence.
TEST(SessionTest, ANewLinkIsNotJudgedByTheOldLinksSilence) {
  // Long beside the supervisor's 20 ms period, so a link judged too early shows up as a gap
  // clearly shorter than this.
  constexpr auto kStale = 400ms;
  std::mutex mu;
  std::vector<std::chrono::steady_clock::time_point> answered;
  std::vector<std::unique_ptr<Answerer>> answerers;
  scriptedServer server([&](scriptedServer::Conn& conn) {
    if (!conn.Read()) return;
    conn.Send(R"({"op":"joined","code":"AB12","token":"t1","slot":1})");
    conn.Send(R"({"op":"match","match":{"Map":"Capillary Crossing","Seed":7,"Races":[0,2],"Slot":1}})");
    while (auto m = conn.Read()) {
      if (m->Op != "offer") continue;
      // Each offer gets an answerer of its own, kept in the vector below until the test ends. Were
      // it destroyed here, its link would go with it, and the session would be reacting to a
      // broken link instead of a silent one.
      auto a = std::make_unique<Answerer>();
      LobbyMsg reply = op("answer");
      reply.SDP = a->Answer(m->SDP).value_or("");
      conn.Send(reply);
      std::scoped_lock lock(mu);
      answered.push_back(std::chrono::steady_clock::now());
      answerers.push_back(std::move(a));
    }
  });
  Dialer d = testDialer();
  d.Timeouts.StaleViews = kStale;
  auto s = d.Join(grevel::task::Context::Background(), server.URL(), 0, "AB12");
  ASSERT_TRUE(s.ok()) << s.error().Message();
  ASSERT_TRUE(waitLobby(**s, [](const Lobby& l) { return l.Online; }));

  // One view on the first link, then silence.
  Answerer* first = nullptr;
  {
    std::scoped_lock lock(mu);
    // The raw pointer stays good while the script adds more answerers: the vector may move its
    // unique_ptrs, but not the objects they own.
    first = answerers.at(0).get();
  }
  // The view can be sent only once the state channel has appeared on the answering side, which may
  // be later than the session's Online.
  ASSERT_TRUE(first->Wait([&] { return first->HasChannelLocked("state"); }));
  View v;
  v.Tick = 1;
  v.PlayerID = 1;
  v.Players = {0, 1};
  auto packet = EncodeView(v);
  ASSERT_TRUE(packet.ok());
  ASSERT_TRUE(first->ChannelNamed("state")->Send(*packet).ok());
  // A time since the last view above zero is the sign that the view arrived. From here the first
  // link's silence is being measured.
  ASSERT_TRUE(waitLobby(**s, [&](const Lobby&) { return (*s)->Client->SinceLastView() > 0s; }));

  // The silence outlasts the grace: a second link is made; the new one carries no view either, and the
  // third offer comes only after the second link's own grace.
  ASSERT_TRUE(waitLobby(**s, [&](const Lobby&) {
    // The predicate takes the lock on each poll, so the test must not hold it while it waits.
    std::scoped_lock lock(mu);
    return answered.size() >= 3;
  }));
  std::scoped_lock lock(mu);
  // Entries 1 and 2 are the answers to the second and third offers. Their distance is the second
  // link's life, at least 400 ms less 50 ms of slack, because the times are noted just after each
  // answer is sent.
  EXPECT_GE(answered[2] - answered[1], kStale - 50ms)
      << "the new link was judged stale by the old link's silence";
  (*s)->Close();
}

// What is sent on reconnecting depends on the kind of session. A room is taken up again with
// rejoin, using the code and token from the joined reply, while a queued session queues anew with
// the race it first asked for.
TEST(SessionTest, ALostConnectionIsReestablished) {
  struct Case {
    bool queue;
    const char* want;
  };
  const Case cases[] = {
      {false,
       R"({"op":"rejoin","v":4,"code":"AB12","token":"t1","race":0,"slot":0,"winner":0,"name":"Ann","key":"k-1"})"},
      {true, R"({"op":"queue","v":4,"race":2,"slot":0,"winner":0,"name":"Ann","key":"k-1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    scriptedServer server([&](scriptedServer::Conn& conn) {
      if (!conn.Read()) return;
      if (conn.index > 0) {
        conn.Send(R"({"op":"status","msg":"back"})");  // an unexpected first reply: refused, and tried again
        return;
      }
      conn.Send(c.queue ? R"({"op":"queued"})" : R"({"op":"joined","code":"AB12","token":"t1","slot":1})");
      // then the connection drops
    });
    Dialer d = testDialer();
    auto s = c.queue ? d.Queue(grevel::task::Context::Background(), server.URL(), 2)
                     : d.Join(grevel::task::Context::Background(), server.URL(), 2, "AB12");
    ASSERT_TRUE(s.ok());
    // Connection 1 is the first one made after the loss, so its first text is the reconnecting
    // hello.
    EXPECT_EQ(server.Texts(1, 1).at(0), c.want);
    ASSERT_TRUE(waitLobby(
        **s, [](const Lobby& l) { return l.Status == "Connection to the server lost — retrying…"; }));
    (*s)->Close();
  }
}

// The status quotes the latest reason the server gave. An attempt that fails silently keeps it, a
// new reason replaces it, and a successful rejoin clears it.
TEST(SessionTest, TheServersReasonForALossStaysWhileTheRetriesFail) {
  const std::string plain = "Connection to the server lost — retrying…";
  struct Case {
    const char* what;
    std::string first;   // the reason the first connection is closed with
    std::string second;  // the second connection's: "" none, "joined" taken back
    std::string want;    // the status once two more connections have failed without a word
  };
  const Case cases[] = {
      {"the reason given at the loss", "the server is shutting down", "",
       "Connection to the server lost (the server is shutting down) — retrying…"},
      {"a later reason replaces it", "the server is shutting down", "server full",
       "Connection to the server lost (server full) — retrying…"},
      {"a connection taken back forgets it", "the server is shutting down", "joined", plain},
      {"no reason at all", "", "", plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scriptedServer server([&](scriptedServer::Conn& conn) {
      if (!conn.Read()) return;
      // The word joined is a marker and not a reason: it is caught here and never reaches the
      // Close below. In that case connection 1 is accepted and then dropped without a reason, so
      // the status must be the plain one.
      if (conn.index == 0 || (conn.index == 1 && c.second == "joined")) {
        conn.Send(R"({"op":"joined","code":"AB12","token":"t1","slot":1})");
        if (conn.index == 0 && !c.first.empty()) conn.Close(c.first);
        return;
      }
      if (conn.index == 1 && !c.second.empty()) conn.Close(c.second);
      // later ones end without a word, as a server that is not there yet
    });
    auto s = testDialer().Join(grevel::task::Context::Background(), server.URL(), 2, "AB12");
    ASSERT_TRUE(s.ok());
    // Connections 2 and 3 have failed once the fifth is taken: the supervisor dials one at a time.
    ASSERT_TRUE(server.WaitConnections(5, 20s));
    EXPECT_EQ((*s)->Lobby().Status, c.want);
    // Failed retries alone do not end a session; it goes on trying.
    EXPECT_FALSE((*s)->Lobby().Ended);
    (*s)->Close();
  }
}

// A cancelled match returns the player to the queue only if the session was started with Queue and
// the server asks for it. Either one missing ends the session, as the second and third cases show.
TEST(SessionTest, CancelledRequeuesOnlyARankedSession) {
  struct Case {
    bool queue;
    bool requeue;
    bool ended;
  };
  const Case cases[] = {{true, true, false}, {true, false, true}, {false, true, true}};
  for (const auto& c : cases) {
    scriptedServer server([&](scriptedServer::Conn& conn) {
      if (!conn.Read()) return;
      // The replies are the same for Queue and Host, so whether the session counts as ranked has
      // to come from the client's own call.
      conn.Send(R"({"op":"joined","code":"AB12","token":"t1","slot":1})");
      conn.Send(R"({"op":"match","match":{"Map":"Capillary Crossing","Seed":7,"Races":[0,2],"Slot":1}})");
      LobbyMsg m = op("cancelled");
      m.Requeue = c.requeue;
      m.Msg = "opponent left";
      conn.Send(m);
      conn.Drain();
    });
    Dialer d = testDialer();
    auto s = c.queue ? d.Queue(grevel::task::Context::Background(), server.URL(), 2)
                     : d.Host(grevel::task::Context::Background(), server.URL(), 2);
    ASSERT_TRUE(s.ok());
    // Accepts either outcome, so a wrong one fails at the checks below at once instead of running
    // into the time limit.
    ASSERT_TRUE(waitLobby(**s, [](const Lobby& l) { return !l.Started && (l.Searching || l.Ended); }));
    Lobby l = (*s)->Lobby();
    EXPECT_EQ(l.Ended, c.ended);
    EXPECT_EQ(l.Searching, !c.ended);
    // The server's words go to the error when the session is over, and to the status when the
    // search goes on.
    EXPECT_EQ(c.ended ? l.Err : l.Status, "opponent left");
    EXPECT_EQ(l.Code, "");
    bool mirror = true;
    (*s)->Client->ReadWorld([&](const world::World* w) { mirror = w != nullptr; });
    // The world of the cancelled match has to be gone in both outcomes.
    EXPECT_FALSE(mirror);
    if (c.ended) {
      EXPECT_TRUE(server.WaitClosed(1));  // the supervisor closes an ended session
    }
    (*s)->Close();
  }
}

// Here kicked comes after the queue was entered, so Queue itself succeeds and the running session
// ends later with the server's message.
TEST(SessionTest, KickedInTheQueueEndsTheSession) {
  scriptedServer server([](scriptedServer::Conn& conn) {
    if (!conn.Read()) return;
    conn.Send(R"({"op":"queued","queue":{"seconds":1,"players":2,"window":50}})");
    conn.Send(R"({"op":"kicked","msg":"signed in elsewhere"})");
    conn.Drain();
  });
  auto s = testDialer().Queue(grevel::task::Context::Background(), server.URL(), 1);
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(waitLobby(**s, [](const Lobby& l) { return l.Ended; }));
  Lobby l = (*s)->Lobby();
  EXPECT_FALSE(l.Searching);
  EXPECT_EQ(l.Err, "signed in elsewhere");
  EXPECT_TRUE(server.WaitClosed(1));  // the supervisor closes an ended session
  // A limit of 0 only looks at the connections made so far: an ended session must not have dialled
  // again.
  EXPECT_FALSE(server.WaitConnections(2, 0ms));
  (*s)->Close();
}

// Once the match is over, losing the connection is expected and must not start a reconnection. The
// first script returns right after the over message, which causes that loss.
TEST(SessionTest, CountdownAndOverEndTheSupervisorsWork) {
  scriptedServer server([](scriptedServer::Conn& conn) {
    if (!conn.Read()) return;
    if (conn.index > 0) return conn.Drain();
    conn.Send(R"({"op":"joined","code":"AB12","token":"t1","slot":1})");
    conn.Send(R"({"op":"countdown","seconds":5})");
    conn.Send(R"({"op":"over","winner":0,"draw":true})");
  });
  // The supervisor wakes on a clock the test steps.
  TestTime clock;
  Dialer d = testDialer();
  // The session keeps using this clock, so the clock is declared before it and destroyed after it.
  d.Timeouts.Clock = &clock;
  auto s = d.Join(grevel::task::Context::Background(), server.URL(), 0, "AB12");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(waitLobby(**s, [](const Lobby& l) { return l.Over; }));
  EXPECT_EQ((*s)->Lobby().Status, "Both players connected — the match begins in 5 s");
  EXPECT_TRUE((*s)->Lobby().Draw);
  // A draw still carries a winner of 0, so Draw has to be looked at before Winner.
  EXPECT_EQ((*s)->Lobby().Winner, 0);
  ASSERT_TRUE(server.WaitClosed(1));
  // The reader has seen the connection go once sending finds none.
  ASSERT_TRUE(waitLobby(**s, [&](const Lobby&) {
    // Until the loss is noticed this may really send a race message. That does no harm, as the
    // script has already stopped reading.
    auto r = (*s)->SetRace(1);
    return !r.ok() && r.error().Message() == "not connected to the server";
  }));
  // Ten wake-ups of the supervisor, each ending parked on the next one: a dial would have come in one.
  clock.Run(10 * d.Timeouts.Supervise);
  EXPECT_FALSE(server.WaitConnections(2, 0ms));
  (*s)->Close();
}

// Malformed addresses are refused before any connection, each with its reason.
TEST(SessionTest, MalformedAddressesAreRefusedBeforeDialling) {
  const struct {
    std::string url, want;
  } cases[] = {
      {"http://localhost/ws", "the server address must start with ws:// or wss://"},
      {"ws://player@localhost/ws", "the server address must not carry a user name"},
      {"ws://[::1/ws", "the server address has an unclosed ["},
      {"ws://[::1]x/ws", "the server address has junk after its host"},
      {"ws:///ws", "the server address has no host"},
      {"ws://localhost:0/ws", "the server address has a bad port"},
      {"ws://localhost:65536/ws", "the server address has a bad port"},
      {"ws://localhost:74\xc3\xa9/ws", "the server address has a bad port"},
      {"ws://localhost:+80/ws", "the server address has a bad port"},
  };
  for (const auto& c : cases) {
    auto s = testDialer().Host(grevel::task::Context::Background(), c.url, 0);
    ASSERT_FALSE(s.ok()) << c.url;
    EXPECT_EQ(s.error().Message(), c.want) << c.url;
  }
}

// Runs only inside a private network namespace that has nothing but loopback (see CMakeLists.txt):
// the addresses here are never reachable from it, and nothing leaves the machine.
bool inPrivateNamespace() {
  // The variable alone is not enough. The interfaces are checked too, so setting it on an ordinary
  // machine still leads to a skip.
  if (!std::getenv("CORV_PRIVATE_NETNS")) return false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool onlyLoopback = true;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // The list has an entry for each address, so lo may come up several times; a single other name
    // settles the answer.
    if (std::string(i->ifa_name) != "lo") onlyLoopback = false;
  }
  freeifaddrs(list);
  return onlyLoopback;
}

TEST(PrivateNetnsTest, OtherAddressesAreRefusedOverPlainTextOrSaidToBeDown) {
  if (!inPrivateNamespace()) GTEST_SKIP() << "needs a private network namespace with only loopback";
  auto plain = testDialer().Host(grevel::task::Context::Background(), "ws://192.0.2.1:7420/ws", 0);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().Message(),
            "refusing to send the player key unencrypted to ws://192.0.2.1:7420/ws: use a wss:// address");
  auto tls = testDialer().Host(grevel::task::Context::Background(), "wss://192.0.2.1:7420/ws", 0);
  ASSERT_FALSE(tls.ok());
  const std::string& msg = tls.error().Message();
  EXPECT_TRUE(msg.starts_with("cannot reach the match server at wss://192.0.2.1:7420/ws (")) << msg;
  // A remote server gets this advice to try again, where an unreachable loopback one gets the hint
  // to enter an online server.
  EXPECT_TRUE(msg.ends_with(" — the server may be down; try again shortly")) << msg;
}

}  // namespace
}  // namespace corv::network
