// The test's side of a game link, with faults on demand: a WebRTC stack object that wraps another and
// hands the game client peers whose link can be cut, whose new links can be refused, whose order frames
// are noted as they go out, and whose views can be withheld, dropped, duplicated or handed over late.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/network/link.h"
#include "internal/network/protocol.h"

namespace corv::matchserver {

class faultyWebRTC : public network::WebRTC, public std::enable_shared_from_this<faultyWebRTC> {
 public:
  // What happens to the views that arrive on the "state" channel of the newest peer.
  enum class Views { Pass, Withhold, DropTwoOfThree, Duplicate };

  explicit faultyWebRTC(std::shared_ptr<network::WebRTC> inner) : inner_(std::move(inner)) {}

  base::Result<std::shared_ptr<network::Peer>> NewPeer(
      const std::vector<network::WebRTCServer>& servers) override {
    {
      std::scoped_lock lock(mu_);
      if (refuse_) return base::Error("test: no new link for now");
    }
    auto p = inner_->NewPeer(servers);
    if (!p.ok()) return p.error();
    auto l = std::make_shared<linkState>();
    {
      std::scoped_lock lock(mu_);
      l->index = static_cast<int>(links_.size());
      links_.push_back(l);
      sent_.emplace_back();
    }
    return std::shared_ptr<network::Peer>(std::make_shared<peer>(weak_from_this(), std::move(*p), l));
  }

  // The next answer handed to a peer fails to apply: a link attempt that fails fast once the host has
  // answered it. FailedAt is when it failed.
  void FailNextAnswer() {
    std::scoped_lock lock(mu_);
    failAnswer_ = true;
  }
  std::optional<std::chrono::steady_clock::time_point> FailedAt() const {
    std::scoped_lock lock(mu_);
    return failedAt_;
  }
  // New links fail while refused.
  void Refuse(bool on) {
    std::scoped_lock lock(mu_);
    refuse_ = on;
  }
  // The newest peer's link drops: it reports itself failed, sends nothing and hands on nothing.
  void CutNewest() {
    std::scoped_lock lock(mu_);
    if (!links_.empty()) links_.back()->cut = true;
  }
  int Peers() const {
    std::scoped_lock lock(mu_);
    return static_cast<int>(links_.size());
  }
  // The order frames (pings and pongs aside) sent on peer i's "reliable" channel, in sending order.
  std::vector<network::CommandFrame> Sent(int i) const {
    std::scoped_lock lock(mu_);
    return i < static_cast<int>(sent_.size()) ? sent_[i] : std::vector<network::CommandFrame>{};
  }
  // Sets what happens to the views of the peer whose views arrived last (the link in use; later peers pass
  // theirs). Not the newest peer: that may be a link attempt the host never answered.
  void SetViews(Views v) {
    std::scoped_lock lock(mu_);
    views_ = v;
    faultPeer_ = viewPeer_;
  }
  int Withheld() const {
    std::scoped_lock lock(mu_);
    return static_cast<int>(held_.size());
  }
  // The size in bytes of every view that arrived, in arrival order.
  std::vector<size_t> ViewSizes() const {
    std::scoped_lock lock(mu_);
    return viewSizes_;
  }
  int Dropped() const {
    std::scoped_lock lock(mu_);
    return dropped_;
  }
  // Hands every withheld view to the client, newest first and each twice, and stops withholding.
  void ReleaseReversedTwice() {
    std::deque<std::pair<std::function<void(std::span<const uint8_t>)>, std::vector<uint8_t>>> held;
    {
      std::scoped_lock lock(mu_);
      held.swap(held_);
      views_ = Views::Pass;
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      it->first(it->second);
      it->first(it->second);
    }
  }

 private:
  // What the wrappers of one peer share. Nothing the stack keeps (a channel's callbacks) holds the stack
  // object itself or the peer: only this and a weak reference to the stack object, so dropping the
  // session's peers and the test's last reference frees everything.
  struct linkState {
    int index = 0;
    std::atomic<bool> cut{false};
  };

  struct channel : network::Channel {
    std::weak_ptr<faultyWebRTC> f;
    std::shared_ptr<network::Channel> in;
    std::shared_ptr<linkState> l;

    channel(std::weak_ptr<faultyWebRTC> f, std::shared_ptr<network::Channel> in, std::shared_ptr<linkState> l)
        : f(std::move(f)), in(std::move(in)), l(std::move(l)) {}
    bool Open() const override { return !l->cut && in->Open(); }
    uint64_t BufferedAmount() const override { return in->BufferedAmount(); }
    base::Result<void> Send(std::span<const uint8_t> data) override {
      if (l->cut) return base::Error("test: the link is cut");
      if (in->Label() == "reliable") {
        if (auto fr = network::DecodeCommand(data);
            fr.ok() && fr->MsgType != network::MsgPing && fr->MsgType != network::MsgPong) {
          if (auto ff = f.lock()) {
            std::scoped_lock lock(ff->mu_);
            ff->sent_[l->index].push_back(*fr);
          }
        }
      }
      return in->Send(data);
    }
    std::string Label() const override { return in->Label(); }
    network::ChannelOptions Options() const override { return in->Options(); }
    void OnOpen(std::function<void()> fn) override { in->OnOpen(std::move(fn)); }
    void OnMessage(std::function<void(std::span<const uint8_t>)> fn) override {
      if (in->Label() != "state") {
        in->OnMessage([l = l, fn = std::move(fn)](std::span<const uint8_t> m) {
          if (!l->cut) fn(m);
        });
        return;
      }
      in->OnMessage([wf = f, l = l, fn = std::move(fn)](std::span<const uint8_t> m) {
        if (l->cut) return;
        Views mode = Views::Pass;
        if (auto ff = wf.lock()) {
          std::scoped_lock lock(ff->mu_);
          ff->viewSizes_.push_back(m.size());
          ff->viewPeer_ = l->index;
          if (l->index == ff->faultPeer_) mode = ff->views_;
          if (mode == Views::Withhold) {
            ff->held_.emplace_back(fn, std::vector<uint8_t>(m.begin(), m.end()));
            return;
          }
          if (mode == Views::DropTwoOfThree && ++ff->count_ % 3 != 0) {
            ++ff->dropped_;
            return;
          }
        }
        fn(m);
        if (mode == Views::Duplicate) fn(m);
      });
    }
    void OnBufferedAmountLow(std::function<void()> fn) override { in->OnBufferedAmountLow(std::move(fn)); }
    void SetBufferedAmountLowThreshold(uint64_t bytes) override { in->SetBufferedAmountLowThreshold(bytes); }
  };

  struct peer : network::Peer {
    std::weak_ptr<faultyWebRTC> f;
    std::shared_ptr<network::Peer> in;
    std::shared_ptr<linkState> l;

    peer(std::weak_ptr<faultyWebRTC> f, std::shared_ptr<network::Peer> in, std::shared_ptr<linkState> l)
        : f(std::move(f)), in(std::move(in)), l(std::move(l)) {}
    void Close() override { in->Close(); }
    base::Result<std::shared_ptr<network::Channel>> CreateDataChannel(
        const std::string& label, network::ChannelOptions options) override {
      auto c = in->CreateDataChannel(label, options);
      if (!c.ok()) return c.error();
      return std::shared_ptr<network::Channel>(std::make_shared<channel>(f, std::move(*c), l));
    }
    void OnDataChannel(std::function<void(std::shared_ptr<network::Channel>)> fn) override {
      in->OnDataChannel(std::move(fn));
    }
    base::Result<std::string> CreateOffer() override { return in->CreateOffer(); }
    base::Result<std::string> CreateAnswer() override { return in->CreateAnswer(); }
    base::Result<void> SetLocalDescription(const std::string& type, const std::string& sdp) override {
      return in->SetLocalDescription(type, sdp);
    }
    base::Result<void> SetRemoteDescription(const std::string& type, const std::string& sdp) override {
      if (auto ff = f.lock(); ff && type == "answer") {
        std::scoped_lock lock(ff->mu_);
        if (ff->failAnswer_) {
          ff->failAnswer_ = false;
          ff->failedAt_ = std::chrono::steady_clock::now();
          return base::Error("test: the answer does not apply");
        }
      }
      return in->SetRemoteDescription(type, sdp);
    }
    std::string LocalDescription() const override { return in->LocalDescription(); }
    grevel::task::Signal GatheringComplete() const override { return in->GatheringComplete(); }
    network::PeerState ConnectionState() const override {
      return l->cut ? network::PeerState::Failed : in->ConnectionState();
    }
  };

  const std::shared_ptr<network::WebRTC> inner_;
  mutable std::mutex mu_;
  bool refuse_ = false;
  bool failAnswer_ = false;
  std::optional<std::chrono::steady_clock::time_point> failedAt_;
  std::vector<std::shared_ptr<linkState>> links_;
  std::vector<std::vector<network::CommandFrame>> sent_;
  Views views_ = Views::Pass;
  int faultPeer_ = -1;
  int viewPeer_ = -1;  // the peer whose views arrived last
  int count_ = 0;
  int dropped_ = 0;
  std::vector<size_t> viewSizes_;
  std::deque<std::pair<std::function<void(std::span<const uint8_t>)>, std::vector<uint8_t>>> held_;
};

}  // namespace corv::matchserver
