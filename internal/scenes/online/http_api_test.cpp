// The controller reading a ladder service on this machine through the real requests: the paths it
// asks for and the answers it files.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/scenes/online/controller.h"
#include "internal/scenes/online/fakes_test.h"

namespace corv::online {
namespace {

using namespace corv::online::testing;

// A loopback HTTP server that answers each GET by its path and closes the connection.
class loopbackLadder {
 public:
  // Port 0 lets the kernel pick a free port, and getsockname reads back which one it was. If a
  // socket call fails, the constructor leaves early with port_ still 0 and no thread started,
  // which the test checks through Port(). Listening begins before the thread does, so an early
  // connection waits in the backlog.
  loopbackLadder() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0) return;
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set first, then the shutdown wakes a blocked accept so that serve returns. The join
  // comes last because the thread still uses the members until then.
  ~loopbackLadder() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return port_; }
  std::vector<std::string> Paths() {
    std::scoped_lock lock(mu_);
    return paths_;
  }

 private:
  // Serves one connection at a time on thread_; other clients wait in the listen backlog
  // meanwhile.
  void serve() {
    while (!stop_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[1024];
      // A request may arrive in several pieces, so reading goes on to the blank line that ends the
      // headers. A GET carries no body to read after it.
      while (req.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(c, buf, sizeof buf, 0);
        if (got <= 0) break;
        req.append(buf, static_cast<size_t>(got));
      }
      // In "GET /api/status HTTP/1.1" the spaces stand at 3 and 15, so the path is the 11
      // characters from 4.
      const size_t sp = req.find(' ');
      const std::string path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
      {
        // The path is filed before the reply goes out, so a client that has its answer finds its
        // path in Paths().
        std::scoped_lock lock(mu_);
        paths_.push_back(path);
      }
      std::string status = "200 OK";
      std::string body;
      if (path == "/api/leaderboard?limit=100") {
        body =
            R"({"entries":[{"rank":1,"name":"Ann","tag":"A1","rating":2100,"league":"Diamond","wins":30,"losses":4}]})";
      } else if (path == "/api/status") {
        body = R"({"online":12,"queued":3,"playing":4})";
      } else if (path.rfind("/api/profile?player=", 0) == 0) {
        body =
            R"({"profile":{"name":"Mira Vale","tag":"4F2","rating":1530,"league":"Gold","rank":9,"wins":5,)"
            R"("losses":2,"placementLeft":0},"history":[{"at":"2026-12-14T20:00:00Z","won":true,)"
            R"("opponent":"Ann","race":2,"oppRace":0,"map":"Four Chambers","seconds":754,"delta":14}]})";
      } else {
        // The body stays empty here, so the reply carries a Content-Length of 0.
        status = "404 Not Found";
      }
      const std::string reply =
          "HTTP/1.1 " + status +
          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n" + body;
      (void)send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards paths_, which the serving thread appends to while the test copies it.
  std::mutex mu_;
  std::vector<std::string> paths_;
};

TEST(HTTPAPI, TheControllerReadsALadderServiceOnThisMachine) {
  loopbackLadder server;
  ASSERT_NE(server.Port(), 0);
  State st;
  st.Name = "Mira Vale";
  st.Tag = "4F2";
  st.Server = "ws://127.0.0.1:" + std::to_string(server.Port()) + "/ws";
  auto c = NewController(st, "key", network::Dialer{}, std::make_shared<HTTPAPI>(), Dials{});

  c->SetPage(PageLadder);
  c->SetPage(PageProfile);
  c->RefreshStatus();
  ASSERT_TRUE(eventually([&] {
    const State now = c->State();
    return now.Ladder && now.ProfilePage && now.Status;
  }));
  const State now = c->State();
  ASSERT_EQ(now.Ladder->Entries.size(), 1u);
  EXPECT_EQ(now.Ladder->Entries[0].Name, "Ann");
  EXPECT_EQ(now.Ladder->Entries[0].Rating, 2100);
  EXPECT_EQ(now.Status->Playing, 4);
  ASSERT_EQ(now.ProfilePage->History.size(), 1u);
  EXPECT_EQ(now.ProfilePage->History[0].Seconds, 754);
  // The test set no Profile, so this standing came in with the profile page.
  ASSERT_TRUE(now.Profile.has_value());
  EXPECT_EQ(now.Profile->Rating, 1530);
  EXPECT_EQ(now.LadderErr, "");
  EXPECT_EQ(now.ProfileErr, "");
  EXPECT_EQ(now.StatusErr, "");

  // The requests may arrive in any order, so the paths are sorted before comparing. The name and
  // tag travel as one query value with "#" written %23, since a bare "#" would start a URL
  // fragment.
  std::vector<std::string> paths = server.Paths();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/api/leaderboard?limit=100",
                                             "/api/profile?player=Mira+Vale%234F2", "/api/status"}));

  // A path the server does not serve: the failure's text follows the controller's words.
  ASSERT_TRUE(
      c->SetIdentity("Mira Vale", "ws://127.0.0.1:" + std::to_string(server.Port()) + "/elsewhere/ws").ok());
  // The service knows the ladder only at its exact path, so a 404 shows that the address's
  // "/elsewhere" prefix is kept in the request.
  c->SetPage(PageLadder);
  ASSERT_TRUE(eventually([&] { return !c->State().LadderErr.empty(); }));
  EXPECT_EQ(c->State().LadderErr, "Could not read the ladder: server said 404 Not Found");
}

}  // namespace
}  // namespace corv::online
