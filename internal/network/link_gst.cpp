// Peer and Channel over GStreamer's webrtcbin.
//
// Rules kept here: the pipeline's bus has a synchronous handler that drops (and unrefs) every message, so
// no GLib main loop is needed; UPnP probing is off; every negotiation step waits on its promise at most the
// negotiation time-out; the stack is set up once and never torn down. Signal handlers hold a share of the
// state they touch (freed when GLib drops the handler), and they call our callbacks outside every lock of
// ours. What we hand to the stack's threads is marked for the thread sanitizer (stack_order.h).
#define GST_USE_UNSTABLE_API 1
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "grevel/task/pool.h"
#include "internal/network/link.h"
#include "internal/network/stack_order.h"

namespace corv::network {

namespace {

using grevel::task::Signal;

base::Result<void> initStack() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GError* err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
      failure = std::string("cannot start GStreamer: ") + (err ? err->message : "unknown error");
      if (err) g_error_free(err);
      return;
    }
    GstElementFactory* f = gst_element_factory_find("webrtcbin");
    if (!f) {
      failure = "the WebRTC element (webrtcbin) is not installed";
      return;
    }
    gst_object_unref(f);
  });
  if (!failure.empty()) return base::Error(failure);
  return base::Ok();
}

// A share of T handed to a GLib signal handler. GLib frees it when it drops the handler: at the
// disconnection, or, when a stack thread is inside the handler then, after that call returns (a call may
// even begin just after the disconnection). Either way the share outlives every call, so a handler may
// run after its owner is gone but never on freed state.
template <typename T>
struct Box {
  std::shared_ptr<T> p;
  static void Free(gpointer data, GClosure*) {
    takeOver(data);
    delete static_cast<Box*>(data);
  }
};

template <typename T, typename Fn>
gulong connect(gpointer instance, const char* signal, Fn fn, const std::shared_ptr<T>& target) {
  auto* box = new Box<T>{target};
  handOver(box);
  return g_signal_connect_data(instance, signal, G_CALLBACK(fn), box, &Box<T>::Free, GConnectFlags(0));
}

// One call of a handler: reaches the boxed state, taken over from the connecting thread and handed back
// for the box's release when the call ends.
template <typename T>
class handlerCall {
 public:
  explicit handlerCall(gpointer data) : box_(static_cast<Box<T>*>(data)) { takeOver(box_); }
  ~handlerCall() { handOver(box_); }
  handlerCall(const handlerCall&) = delete;
  handlerCall& operator=(const handlerCall&) = delete;
  T* operator->() const { return box_->p.get(); }

 private:
  Box<T>* box_;
};

std::string errorText(GError* err) {
  std::string s = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return s;
}

// ---- data channels ----

struct chanCore {
  std::mutex mu;
  std::function<void()> onOpen;
  std::function<void(std::span<const uint8_t>)> onMessage;
  std::function<void()> onLow;
  bool opened = false;
  std::deque<std::vector<uint8_t>> early;  // messages that came before a message handler was installed

  void open() {
    std::function<void()> fn;
    {
      std::scoped_lock lock(mu);
      if (opened) return;
      opened = true;
      fn = std::move(onOpen);
      onOpen = nullptr;
    }
    if (fn) fn();
  }
  void message(const uint8_t* data, size_t n) {
    std::function<void(std::span<const uint8_t>)> fn;
    {
      std::scoped_lock lock(mu);
      if (!onMessage) {
        if (early.size() < 256) early.emplace_back(data, data + n);
        return;
      }
      fn = onMessage;
    }
    fn(std::span<const uint8_t>(data, n));
  }
  void low() {
    std::function<void()> fn;
    {
      std::scoped_lock lock(mu);
      fn = onLow;
    }
    if (fn) fn();
  }
};

void chanOnOpen(GstWebRTCDataChannel*, gpointer data) { handlerCall<chanCore>(data)->open(); }
void chanOnData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
  gsize n = 0;
  const auto* p = bytes ? static_cast<const uint8_t*>(g_bytes_get_data(bytes, &n)) : nullptr;
  handlerCall<chanCore>(data)->message(p, p ? n : 0);
}
void chanOnString(GstWebRTCDataChannel*, gchar* str, gpointer data) {
  const auto* p = reinterpret_cast<const uint8_t*>(str);
  handlerCall<chanCore>(data)->message(p, str ? strlen(str) : 0);
}
void chanOnLow(GstWebRTCDataChannel*, gpointer data) { handlerCall<chanCore>(data)->low(); }

class gstChannel : public Channel {
 public:
  explicit gstChannel(GstWebRTCDataChannel* ch) : ch_(ch), core_(std::make_shared<chanCore>()) {
    gst_object_ref(ch_);
    handlers_[0] = connect(ch_, "on-open", chanOnOpen, core_);
    handlers_[1] = connect(ch_, "on-message-data", chanOnData, core_);
    handlers_[2] = connect(ch_, "on-message-string", chanOnString, core_);
    handlers_[3] = connect(ch_, "on-buffered-amount-low", chanOnLow, core_);
    if (Open()) core_->open();
  }
  ~gstChannel() override {
    for (gulong h : handlers_) g_signal_handler_disconnect(ch_, h);
    gst_object_unref(ch_);
  }

  bool Open() const override {
    GstWebRTCDataChannelState st = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(ch_, "ready-state", &st, nullptr);
    return st == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
  }
  uint64_t BufferedAmount() const override {
    guint64 n = 0;
    g_object_get(ch_, "buffered-amount", &n, nullptr);
    return n;
  }
  base::Result<void> Send(std::span<const uint8_t> data) override {
    if (!Open()) return base::Error("data channel is not open");
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GError* err = nullptr;
    const gboolean ok = gst_webrtc_data_channel_send_data_full(ch_, bytes, &err);
    g_bytes_unref(bytes);
    if (!ok) return base::Error("send: " + errorText(err));
    return base::Ok();
  }
  std::string Label() const override {
    gchar* label = nullptr;
    g_object_get(ch_, "label", &label, nullptr);
    std::string s = label ? label : "";
    g_free(label);
    return s;
  }
  ChannelOptions Options() const override {
    gboolean ordered = TRUE;
    gint maxRetransmits = -1;
    g_object_get(ch_, "ordered", &ordered, "max-retransmits", &maxRetransmits, nullptr);
    return ChannelOptions{ordered != FALSE, maxRetransmits};
  }
  void OnOpen(std::function<void()> fn) override {
    {
      std::scoped_lock lock(core_->mu);
      if (!core_->opened) {
        core_->onOpen = std::move(fn);
        return;
      }
    }
    if (fn) fn();
  }
  void OnMessage(std::function<void(std::span<const uint8_t>)> fn) override {
    std::deque<std::vector<uint8_t>> early;
    {
      std::scoped_lock lock(core_->mu);
      core_->onMessage = fn;
      early.swap(core_->early);
    }
    if (fn) {
      for (const auto& m : early) fn(m);
    }
  }
  void OnBufferedAmountLow(std::function<void()> fn) override {
    std::scoped_lock lock(core_->mu);
    core_->onLow = std::move(fn);
  }
  void SetBufferedAmountLowThreshold(uint64_t bytes) override {
    g_object_set(ch_, "buffered-amount-low-threshold", static_cast<guint64>(bytes), nullptr);
  }

 private:
  GstWebRTCDataChannel* ch_;
  std::shared_ptr<chanCore> core_;
  gulong handlers_[4] = {};
};

// ---- peer connections ----

struct peerCore {
  std::mutex mu;
  std::function<void(std::shared_ptr<Channel>)> onChannel;
  std::deque<std::shared_ptr<Channel>> early;
  Signal gathered;
  std::atomic<bool> closed{false};

  void channel(GstWebRTCDataChannel* ch) {
    auto c = std::make_shared<gstChannel>(ch);
    std::function<void(std::shared_ptr<Channel>)> fn;
    {
      std::scoped_lock lock(mu);
      if (!onChannel) {
        early.push_back(c);
        return;
      }
      fn = onChannel;
    }
    fn(c);
  }
};

void peerOnDataChannel(GstElement*, GstWebRTCDataChannel* ch, gpointer data) {
  handlerCall<peerCore>(data)->channel(ch);
}
void peerOnGathering(GstElement* webrtc, GParamSpec*, gpointer data) {
  GstWebRTCICEGatheringState st = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
  g_object_get(webrtc, "ice-gathering-state", &st, nullptr);
  if (st == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) handlerCall<peerCore>(data)->gathered.Close();
}

GstBusSyncReply dropMessage(GstBus*, GstMessage* msg, gpointer) {
  gst_message_unref(msg);
  return GST_BUS_DROP;
}

// A promise's signal: made and handed over on the caller's thread, closed on the stack's (at most once),
// freed (freePromiseSignal) after that by whichever side drops the promise last.
void promiseDone(GstPromise*, gpointer data) {
  takeOver(data);
  static_cast<Signal*>(data)->Close();
  handOver(data);
}
void freePromiseSignal(gpointer data) {
  takeOver(data);
  delete static_cast<Signal*>(data);
}

// "stun:host:port" → "stun://host:port"; "turn:host:port?transport=udp" with credentials →
// "turn://user:pass@host:port". Other schemes are left out.
std::string stackURL(const std::string& url, const WebRTCServer& s, bool turn) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return "";
  std::string scheme = url.substr(0, colon);
  std::string rest = url.substr(colon + 1);
  if (rest.rfind("//", 0) == 0) rest = rest.substr(2);
  auto q = rest.find('?');
  std::string query;
  if (q != std::string::npos) {
    query = rest.substr(q);
    rest = rest.substr(0, q);
  }
  if (!turn) return scheme == "stun" ? "stun://" + rest : "";
  if (scheme != "turn" && scheme != "turns") return "";
  gchar* user = g_uri_escape_string(s.Username.c_str(), nullptr, FALSE);
  gchar* pass = g_uri_escape_string(s.Credential.c_str(), nullptr, FALSE);
  std::string out = scheme + "://" + user + ":" + pass + "@" + rest + query;
  g_free(user);
  g_free(pass);
  return out;
}

class gstPeer : public Peer {
 public:
  gstPeer(WebRTCOptions opts) : opts_(opts), core_(std::make_shared<peerCore>()) {}

  base::Result<void> Init(const std::vector<WebRTCServer>& servers) {
    pipe_ = gst_pipeline_new(nullptr);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (!pipe_ || !webrtc_) return base::Error("cannot make the WebRTC element");
    gst_object_ref_sink(pipe_);
    gst_bin_add(GST_BIN(pipe_), webrtc_);  // the pipeline now owns the element
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipe_));
    gst_bus_set_sync_handler(bus, dropMessage, nullptr, nullptr);
    gst_object_unref(bus);
    gst_util_set_object_arg(G_OBJECT(webrtc_), "bundle-policy", "max-bundle");

    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    if (ice) {
      GObject* agent = nullptr;
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        g_object_get(ice, "agent", &agent, nullptr);
      }
      if (agent) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp")) {
          g_object_set(agent, "upnp", FALSE, nullptr);
        }
        g_object_unref(agent);
      }
      if (opts_.LoopbackOnly) {
        gboolean added = FALSE;
        g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
      }
      gst_object_unref(ice);
    }
    bool stunSet = false;
    for (const auto& s : servers) {
      for (const auto& u : s.URLs) {
        if (u.rfind("stun", 0) == 0) {
          std::string v = stackURL(u, s, false);
          if (!v.empty() && !stunSet) {
            g_object_set(webrtc_, "stun-server", v.c_str(), nullptr);
            stunSet = true;
          }
        } else {
          std::string v = stackURL(u, s, true);
          if (v.empty()) continue;
          gboolean ok = FALSE;
          g_signal_emit_by_name(webrtc_, "add-turn-server", v.c_str(), &ok);
        }
      }
    }
    handlers_.push_back(connect(webrtc_, "on-data-channel", peerOnDataChannel, core_));
    handlers_.push_back(connect(webrtc_, "notify::ice-gathering-state", peerOnGathering, core_));
    if (gst_element_set_state(pipe_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      return base::Error("cannot start the WebRTC element");
    }
    return base::Ok();
  }

  ~gstPeer() override {
    Close();
    if (closeDone_.IsClosed()) {
      for (gulong h : handlers_) g_signal_handler_disconnect(webrtc_, h);
      gst_object_unref(pipe_);
    }
    // Otherwise the stack did not wind down in time: the pipeline is left to it rather than freed under
    // its threads' feet.
  }

  base::Result<std::shared_ptr<Channel>> CreateDataChannel(const std::string& label,
                                                           ChannelOptions options) override {
    GstStructure* s = gst_structure_new("application/data-channel", "ordered", G_TYPE_BOOLEAN,
                                        options.Ordered ? TRUE : FALSE, nullptr);
    if (options.MaxRetransmits >= 0) {
      gst_structure_set(s, "max-retransmits", G_TYPE_INT, options.MaxRetransmits, nullptr);
    }
    GstWebRTCDataChannel* ch = nullptr;
    g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), s, &ch);
    gst_structure_free(s);
    if (!ch) return base::Error("the stack refused the channel \"" + label + "\"");
    auto c = std::make_shared<gstChannel>(ch);
    g_object_unref(ch);
    return std::shared_ptr<Channel>(c);
  }

  void OnDataChannel(std::function<void(std::shared_ptr<Channel>)> fn) override {
    std::deque<std::shared_ptr<Channel>> early;
    {
      std::scoped_lock lock(core_->mu);
      core_->onChannel = fn;
      early.swap(core_->early);
    }
    if (fn) {
      for (auto& c : early) fn(c);
    }
  }

  base::Result<std::string> CreateOffer() override { return describe("create-offer", "offer"); }
  base::Result<std::string> CreateAnswer() override { return describe("create-answer", "answer"); }

  base::Result<void> SetLocalDescription(const std::string& type, const std::string& sdp) override {
    return setDescription("set-local-description", type, sdp);
  }
  base::Result<void> SetRemoteDescription(const std::string& type, const std::string& sdp) override {
    return setDescription("set-remote-description", type, sdp);
  }

  std::string LocalDescription() const override {
    GstWebRTCSessionDescription* desc = nullptr;
    g_object_get(webrtc_, "local-description", &desc, nullptr);
    if (!desc) return "";
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    std::string s = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(desc);
    return s;
  }

  Signal GatheringComplete() const override { return core_->gathered; }

  PeerState ConnectionState() const override {
    if (core_->closed) return PeerState::Closed;
    GstWebRTCPeerConnectionState st = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc_, "connection-state", &st, nullptr);
    switch (st) {
      case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        return PeerState::Connecting;
      case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        return PeerState::Connected;
      case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        return PeerState::Disconnected;
      case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        return PeerState::Failed;
      case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        return PeerState::Closed;
      default:
        return PeerState::New;
    }
  }

  // Winds the pipeline down on a task of its own and waits for it at most the close time-out, so a stuck
  // stack never stalls the caller. Never call it from one of the stack's callbacks.
  void Close() override {
    if (core_->closed.exchange(true)) {
      closeDone_.WaitFor(opts_.CloseTimeout);
      return;
    }
    if (!pipe_) {
      closeDone_.Close();
      return;
    }
    GstElement* pipe = pipe_;
    gst_object_ref(pipe);
    Signal done = closeDone_;
    grevel::task::Go([pipe, done] {
      grevel::task::BlockingScope blocking;
      gst_element_set_state(pipe, GST_STATE_NULL);
      gst_object_unref(pipe);
      done.Close();
    });
    closeDone_.WaitFor(opts_.CloseTimeout);
  }

 private:
  // Runs one promise-based step and waits for it at most the negotiation time-out. The promise is
  // interrupted on a time-out; its reply, if any, is returned owned by the promise.
  base::Result<GstPromise*> runPromise(const char* what, const std::function<void(GstPromise*)>& emit) {
    auto done = new Signal();
    Signal wait = *done;
    handOver(done);
    GstPromise* promise = gst_promise_new_with_change_func(promiseDone, done, freePromiseSignal);
    emit(promise);
    if (!wait.WaitFor(opts_.NegotiationTimeout)) {
      gst_promise_interrupt(promise);
      gst_promise_unref(promise);
      return base::Errorf("{}: timed out", what);
    }
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
      gst_promise_unref(promise);
      return base::Errorf("{}: no reply from the stack", what);
    }
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
      GError* err = nullptr;
      gst_structure_get(reply, "error", G_TYPE_ERROR, &err, nullptr);
      std::string text = errorText(err);
      gst_promise_unref(promise);
      return base::Errorf("{}: {}", what, text);
    }
    return promise;
  }

  base::Result<std::string> describe(const char* signal, const char* field) {
    auto p = runPromise(
        signal, [&](GstPromise* promise) { g_signal_emit_by_name(webrtc_, signal, nullptr, promise); });
    if (!p.ok()) return p.error();
    GstWebRTCSessionDescription* desc = nullptr;
    const GstStructure* reply = gst_promise_get_reply(*p);
    if (reply) gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    gst_promise_unref(*p);
    if (!desc) return base::Errorf("{}: the stack gave no description", signal);
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    std::string s = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(desc);
    return s;
  }

  base::Result<void> setDescription(const char* signal, const std::string& type, const std::string& sdp) {
    GstWebRTCSDPType t;
    if (type == "offer") {
      t = GST_WEBRTC_SDP_TYPE_OFFER;
    } else if (type == "answer") {
      t = GST_WEBRTC_SDP_TYPE_ANSWER;
    } else {
      return base::Errorf("unknown description type \"{}\"", type);
    }
    GstSDPMessage* msg = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &msg) != GST_SDP_OK || !msg) {
      return base::Error("the description is not valid SDP");
    }
    if (gst_sdp_message_medias_len(msg) == 0) {
      gst_sdp_message_free(msg);
      return base::Error("the description has no media section");
    }
    GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(t, msg);  // takes msg
    auto p = runPromise(signal,
                        [&](GstPromise* promise) { g_signal_emit_by_name(webrtc_, signal, desc, promise); });
    gst_webrtc_session_description_free(desc);
    if (!p.ok()) return p.error();
    gst_promise_unref(*p);
    return base::Ok();
  }

  WebRTCOptions opts_;
  std::shared_ptr<peerCore> core_;
  GstElement* pipe_ = nullptr;
  GstElement* webrtc_ = nullptr;
  std::vector<gulong> handlers_;
  Signal closeDone_;
};

class gstWebRTC : public WebRTC {
 public:
  explicit gstWebRTC(WebRTCOptions opts) : opts_(opts) {}
  base::Result<std::shared_ptr<Peer>> NewPeer(const std::vector<WebRTCServer>& servers) override {
    if (auto ok = initStack(); !ok.ok()) return ok.error();
    auto p = std::make_shared<gstPeer>(opts_);
    if (auto ok = p->Init(servers); !ok.ok()) return ok.error();
    return std::shared_ptr<Peer>(p);
  }

 private:
  WebRTCOptions opts_;
};

}  // namespace

std::shared_ptr<WebRTC> NewWebRTC(WebRTCOptions options) { return std::make_shared<gstWebRTC>(options); }

std::shared_ptr<WebRTC> DefaultWebRTC() {
  static const std::shared_ptr<WebRTC> stack = NewWebRTC();
  return stack;
}

}  // namespace corv::network
