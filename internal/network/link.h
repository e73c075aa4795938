// The game link's WebRTC layer: a peer connection (Peer) with data channels (Channel), made by a stack
// object (WebRTC). The game client is the offerer; a host (the match server, or a test) answers. The
// stack behind these classes is GStreamer's webrtcbin (link_gst.cpp); no header of it leaks out of here.
//
// Every callback runs on the stack's own threads: it may take a lock but must never block, and it must
// not close the peer connection it was called from.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "grevel/task/context.h"
#include "grevel/task/signal.h"
#include "internal/network/protocol.h"

namespace corv::network {

// One STUN or TURN server, as the stack takes it.
struct WebRTCServer {
  std::vector<std::string> URLs;
  std::string Username;
  std::string Credential;  // empty: none
};

// The connection state of a peer connection.
enum class PeerState { New, Connecting, Connected, Disconnected, Failed, Closed };

// How a data channel delivers: ordered or not, and the most retransmissions of one message (negative:
// retransmit until it arrives).
struct ChannelOptions {
  bool Ordered = true;
  int MaxRetransmits = -1;
};

class Channel : public DataChannel {
 public:
  virtual std::string Label() const = 0;
  // The delivery options the channel was negotiated with (as this side sees them).
  virtual ChannelOptions Options() const = 0;

  // Called once the channel opens; at once (on the caller's thread) when it is open already.
  virtual void OnOpen(std::function<void()> fn) = 0;
  // Called with every binary or text message that arrives.
  virtual void OnMessage(std::function<void(std::span<const uint8_t>)> fn) = 0;
  // Called when the buffered amount falls to the threshold or below it after having been above.
  virtual void OnBufferedAmountLow(std::function<void()> fn) = 0;
  virtual void SetBufferedAmountLowThreshold(uint64_t bytes) = 0;
};

class Peer : public PeerConnection {
 public:
  virtual base::Result<std::shared_ptr<Channel>> CreateDataChannel(const std::string& label,
                                                                   ChannelOptions options) = 0;
  // The answering side learns of the offerer's channels here.
  virtual void OnDataChannel(std::function<void(std::shared_ptr<Channel>)> fn) = 0;

  // Offer and answer texts (SDP), and the descriptions. Each negotiation step gives up after the stack's
  // negotiation time-out.
  virtual base::Result<std::string> CreateOffer() = 0;
  virtual base::Result<std::string> CreateAnswer() = 0;
  // type is "offer" or "answer".
  virtual base::Result<void> SetLocalDescription(const std::string& type, const std::string& sdp) = 0;
  virtual base::Result<void> SetRemoteDescription(const std::string& type, const std::string& sdp) = 0;
  // The local description with every candidate gathered so far.
  virtual std::string LocalDescription() const = 0;
  // Closed once candidate gathering is complete.
  virtual grevel::task::Signal GatheringComplete() const = 0;

  virtual PeerState ConnectionState() const = 0;
};

struct WebRTCOptions {
  // Gather host candidates on 127.0.0.1 only (tests and benchmarks on loopback).
  bool LoopbackOnly = false;
  // Every negotiation step (offer, answer, descriptions) gives up after this long.
  std::chrono::milliseconds NegotiationTimeout{10000};
  // Close waits at most this long for the stack to wind the connection down.
  std::chrono::milliseconds CloseTimeout{5000};
};

// The stack object that makes peer connections.
class WebRTC {
 public:
  virtual ~WebRTC() = default;
  virtual base::Result<std::shared_ptr<Peer>> NewPeer(const std::vector<WebRTCServer>& servers) = 0;
};

// A stack object over GStreamer with the given options. The stack is set up once per process and never
// torn down.
std::shared_ptr<WebRTC> NewWebRTC(WebRTCOptions options = {});
// The process's default stack object (default options).
std::shared_ptr<WebRTC> DefaultWebRTC();

}  // namespace corv::network
