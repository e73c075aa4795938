/*
 * Joins the transport's server to the hub. Start copies the options across and gives the server a
 * factory that wraps each connection in a hubClient. From there events run inward, from the
 * transport through the Peer overrides to the hub, and replies run outward through Send and Close.
 * Each client shares ownership of the hub but holds its connection weakly.
 */
#include "internal/matchserver/listener.h"

#include "internal/transport/server.h"

namespace corv::matchserver {

namespace {

// One lobby connection as the hub sees it: the transport's connection on one side, the hub on the other.
class hubClient : public Client, public transport::Peer, public std::enable_shared_from_this<hubClient> {
 public:
  // The address is copied here so that Address() still answers once the connection is gone.
  hubClient(std::shared_ptr<Hub> hub, const std::shared_ptr<transport::Conn>& conn)
      : hub_(std::move(hub)), conn_(conn), addr_(conn->Address()) {}

  void Send(std::string text) override {
    // Once the connection is gone the lock yields null and the text is silently dropped.
    if (auto c = conn_.lock()) c->Send(std::move(text));
  }
  void Close(const std::string& reason) override {
    if (auto c = conn_.lock()) c->Close(reason);
  }
  std::string Address() const override { return addr_; }

  // shared_from_this() needs a shared_ptr owner, hence make_shared in Start.
  bool Open() override { return hub_->Open(shared_from_this()); }
  void Message(std::string_view text) override { hub_->Message(shared_from_this(), text); }
  void Closed() override { hub_->Closed(shared_from_this()); }
  bool Seated() override { return hub_->Seated(shared_from_this()); }
  bool Held() override { return hub_->Held(shared_from_this()); }

 private:
  std::shared_ptr<Hub> hub_;
  std::weak_ptr<transport::Conn> conn_;  // the connection owns its side; a closed one takes no more
  std::string addr_;
};

}  // namespace

struct Listener::impl {
  std::unique_ptr<transport::Server> server;
};

Listener::Listener(std::unique_ptr<impl> d) : d_(std::move(d)) {}

// After an explicit Stop() this reaches the server's Stop a second time, so that call must bear
// repeating.
Listener::~Listener() { Stop(); }

base::Result<std::unique_ptr<Listener>> Listener::Start(std::shared_ptr<Hub> hub, ListenOptions o) {
  transport::ServerOptions so;
  // Copied field by field: a new option has no effect until it is added here.
  so.Host = o.Host;
  so.Port = o.Port;
  so.CertFile = o.CertFile;
  so.KeyFile = o.KeyFile;
  so.MaxMessage = o.MaxMessage;
  so.MaxQueued = o.MaxQueued;
  so.Threads = o.Threads;
  so.MaxPerAddress = o.MaxPerAddress;
  so.MaxPerNetwork = o.MaxPerNetwork;
  so.MaxPerHome = o.MaxPerHome;
  so.MaxPerSite = o.MaxPerSite;
  so.MaxOpen = o.MaxOpen;
  so.MaxHalfOpen = o.MaxHalfOpen;
  so.MaxHalfOpenPerNetwork = o.MaxHalfOpenPerNetwork;
  so.FirstByte = o.FirstByte;
  so.Idle = o.Idle;
  so.Hello = o.Hello;
  so.HTTP = std::move(o.HTTP);
  auto server = transport::Server::Start(std::move(so), [hub](const std::shared_ptr<transport::Conn>& c) {
    return std::make_shared<hubClient>(hub, c);
  });
  if (!server.ok()) return server.error();
  auto d = std::make_unique<impl>();
  d->server = std::move(*server);
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<Listener>(new Listener(std::move(d)));
}

uint16_t Listener::Port() const { return d_->server->Port(); }

void Listener::Stop() {
  if (d_ && d_->server) d_->server->Stop();
}

}  // namespace corv::matchserver
