#include "internal/scenes/game/mode.h"

#include <chrono>
#include <utility>

#include "internal/scenes/game/layers.h"
#include "internal/scenes/game/scene.h"
#include "internal/scenes/game/score.h"
#include "internal/scenes/handover/handover.h"

namespace corv::game {

namespace {

constexpr double kBannerSeconds = 3;      // a local result shows this long before the score
constexpr double kOnlineLeaveAfter = 20;  // an ended online match leaves by itself after this
constexpr double kLostLeaveAfter = 4;     // and one the server no longer has, after this

double secondsBetween(grevel::task::TimePoint a, grevel::task::TimePoint b) {
  return std::chrono::duration<double>(b - a).count();
}

class realOnlineSession final : public onlineSession {
 public:
  explicit realOnlineSession(std::shared_ptr<network::Session> s) : s_(std::move(s)) {}
  network::Lobby Lobby() const override { return s_->Lobby(); }
  std::shared_ptr<network::GameClient> Client() const override { return s_->Client; }
  void Leave() override { s_->Leave(); }
  void Close() override { s_->Close(); }

 private:
  std::shared_ptr<network::Session> s_;
};

class localPlay final : public matchMode {
 public:
  bool online() const override { return false; }

  void applyPace(match& m, double pace) override {
    if (m.server) m.server->SetPace(pace);
    if (m.client) m.client->SetPace(pace);
  }

  void menuShown(match& m, bool open) override {
    if (m.server) m.server->SetPaused(open);
  }

  // Units the world no longer holds are not drawn from the client's buffer.
  void beforeSync(match& m, const world::World& w) override {
    if (m.client) m.client->ForgetGoneUnits(w);
  }

  // A banner for a few seconds, then the score screen; the match runs on behind both.
  void end(sceneState& s, const frameInput& in, int winner) override {
    if (winner == -1) return;
    if (!over) {
      endedAt = s.now();
      over = true;
    }
    const bool won = winner == s.me;
    const std::string title = won ? "Victory" : "Defeat";
    const std::string detail = won ? "Every enemy structure destroyed" : "Your last structure has fallen";
    if (secondsBetween(endedAt, s.now()) < kBannerSeconds) {
      s.hud->SetVictoryText(title);
      s.hud->SetVictoryDetail(detail + "   —   Esc to return to the menu");
    } else {
      s.hud->SetVictoryText("");
      s.hud->SetVictoryDetail("");
      hud::ScoreView v;
      s.m->read([&](const world::World& w) { v = scoreView(w, s.me, title, detail); });
      s.score->Show(in.sw, in.sh, s.hud->UIScale(), v);
    }
  }

  void leave(sceneState& s, bool) override { s.leaveTo("menu"); }
};

class onlinePlay final : public matchMode {
 public:
  explicit onlinePlay(std::shared_ptr<onlineSession> session) : session_(std::move(session)) {}

  bool online() const override { return true; }
  std::string noSaving() const override { return "Saving is not available in online matches"; }
  std::string noLoading() const override { return "Loading is not available in online matches"; }

  // The lobby's news every frame; once decided, the banner with the rating, and the way back to
  // the lobby after a while. A match the server no longer has ends there and then, with the server's
  // reason on the banner, and goes back to the lobby after a few seconds.
  void end(sceneState& s, const frameInput&, int winner) override {
    const network::Lobby lobby = session_ ? session_->Lobby() : network::Lobby{};
    const auto since = s.m->client ? s.m->client->SinceLastView() : std::chrono::steady_clock::duration{};
    for (const std::string& line : news_.update(since, lobby)) s.hud->PushNotification(line);
    if (!over && lostByServer(lobby)) {
      lost_ = true;
      won = false;
      endedAt = s.now();
      over = true;
      s.hud->SetVictoryText(lostTitle);
      s.hud->SetVictoryDetail(lostLine(lobby.Err));
    }
    if (lost_) {
      if (secondsBetween(endedAt, s.now()) > kLostLeaveAfter) leave(s, false);
      return;
    }
    const auto [isWon, decided] = onlineOutcome(lobby, winner, s.me);
    if (!decided) return;
    if (!over) {
      won = isWon;
      endedAt = s.now();
      over = true;
    }
    if (lobby.Rated) lastRating_ = lobby.Rated;
    s.hud->SetVictoryText(resultTitle(won, lobby.Over && lobby.Draw));
    const std::string rating = RatingLine(lastRating_);
    const std::string back = "Press Esc to return to the lobby";
    s.hud->SetVictoryDetail(rating.empty() ? back : rating + "   —   " + back);
    if (secondsBetween(endedAt, s.now()) > kOnlineLeaveAfter) leave(s, false);
  }

  // The result goes to the online scene; a concession reaches the server before the connection
  // closes. A match the server no longer has cannot be conceded: it was lost by the server whichever
  // way the player leaves. Only the first call leaves.
  void leave(sceneState& s, bool conceded) override {
    if (leaving_) return;
    leaving_ = true;
    const network::Lobby lobby = session_ ? session_->Lobby() : network::Lobby{};
    OnlineResult r;
    if (lost_ || (!over && lostByServer(lobby))) {
      r.Lost = true;
      conceded = false;
    } else {
      r.Won = won && !conceded;
      r.Conceded = conceded;
      r.Draw = lobby.Draw;
      r.Rated = lastRating_;
    }
    handover::SetLastOnlineResult(r);
    if (session_) {
      if (conceded) {
        session_->Leave();
      } else {
        session_->Close();
      }
    }
    s.leaveTo("online");
  }

  // Lets the server know the player has gone.
  void windowClosed() override {
    if (session_ && !leaving_) {
      leaving_ = true;
      session_->Leave();
    }
  }

 private:
  std::shared_ptr<onlineSession> session_;
  onlineNews news_;
  std::optional<network::RatingDelta> lastRating_;
  bool lost_ = false;     // the server no longer has the match
  bool leaving_ = false;  // the leave has run
};

}  // namespace

std::shared_ptr<onlineSession> onlineSessionFor(std::shared_ptr<network::Session> s) {
  if (!s) return nullptr;
  return std::make_shared<realOnlineSession>(std::move(s));
}

std::unique_ptr<matchMode> localMode() { return std::make_unique<localPlay>(); }

std::unique_ptr<matchMode> onlineMode(std::shared_ptr<onlineSession> session) {
  return std::make_unique<onlinePlay>(std::move(session));
}

}  // namespace corv::game
