// An answering peer in the test process: it takes an offer, answers it on loopback and keeps every
// channel the offerer opens and every message that arrives on them. Tests wait on its markers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/network/link.h"
#include "tests/timescale.h"

namespace corv::network {

inline std::shared_ptr<WebRTC> LoopbackWebRTC() {
  static const std::shared_ptr<WebRTC> stack = [] {
    WebRTCOptions o;
    o.LoopbackOnly = true;
    return NewWebRTC(o);
  }();
  return stack;
}

class Answerer {
 public:
  explicit Answerer(std::shared_ptr<WebRTC> api = LoopbackWebRTC())
      : s_(std::make_shared<State>()), api_(api) {}
  ~Answerer() { Close(); }

  // Answers one offer; the answer carries every candidate gathered within the time limit.
  base::Result<std::string> Answer(const std::string& offer) {
    auto p = api_->NewPeer({});
    if (!p.ok()) return p.error();
    peer_ = *p;
    auto s = s_;
    peer_->OnDataChannel([s](std::shared_ptr<Channel> ch) {
      const std::string label = ch->Label();
      {
        std::scoped_lock lock(s->mu);
        s->channels[label] = ch;
        s->cv.notify_all();
      }
      ch->OnMessage([s, label](std::span<const uint8_t> m) {
        std::scoped_lock lock(s->mu);
        s->got[label].emplace_back(m.begin(), m.end());
        s->cv.notify_all();
      });
    });
    if (auto r = peer_->SetRemoteDescription("offer", offer); !r.ok()) return r.error();
    auto answer = peer_->CreateAnswer();
    if (!answer.ok()) return answer.error();
    if (auto r = peer_->SetLocalDescription("answer", *answer); !r.ok()) return r.error();
    peer_->GatheringComplete().WaitFor(testtime::Scaled(std::chrono::seconds(5)));
    return peer_->LocalDescription();
  }

  // Waits until pred holds (checked under the lock) or the time runs out.
  bool Wait(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(s_->mu);
    return s_->cv.wait_for(lock, testtime::Scaled(limit), pred);
  }
  std::shared_ptr<Channel> ChannelNamed(const std::string& label) {
    std::scoped_lock lock(s_->mu);
    auto it = s_->channels.find(label);
    return it == s_->channels.end() ? nullptr : it->second;
  }
  // Use inside Wait's predicate or hold no other lock.
  std::vector<std::vector<uint8_t>>& GotLocked(const std::string& label) { return s_->got[label]; }
  std::vector<std::vector<uint8_t>> Got(const std::string& label) {
    std::scoped_lock lock(s_->mu);
    return s_->got[label];
  }
  bool HasChannelLocked(const std::string& label) { return s_->channels.count(label) > 0; }
  std::shared_ptr<Peer> PeerConn() const { return peer_; }
  void Close() {
    if (peer_) peer_->Close();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, std::shared_ptr<Channel>> channels;
    std::map<std::string, std::vector<std::vector<uint8_t>>> got;
  };
  std::shared_ptr<State> s_;
  std::shared_ptr<WebRTC> api_;
  std::shared_ptr<Peer> peer_;
};

}  // namespace corv::network
