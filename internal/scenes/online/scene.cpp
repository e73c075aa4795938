/*
 * Runs one visit of the online play screen, from building its widgets to naming the scene that
 * follows. start draws the fixed parts, makes the controller and binds the handlers. From then on
 * each frame copies the controller's State onto the tabs, the panel and the two text lines, while
 * presses, submitted fields and Escape go back to the controller as calls. Handlers run one at a
 * time under the visit's lock, which is not recursive, so code already inside one uses the Locked
 * methods. Page, race and next scene live in a process-wide record with its own mutex, because
 * they outlast a visit.
 */
#include "internal/scenes/online/scene.h"

#include <chrono>
#include <utility>

#include "grevel/key/events.h"
#include "grevel/mouse/event.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/sprite.h"
#include "internal/engine/audio/audio.h"
#include "internal/network/session.h"
#include "internal/scenes/game/online.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/menu/menu.h"
#include "internal/settings/settings.h"

namespace corv::online {

namespace gr = grevel::render;
namespace ev = grevel::event;

namespace {

constexpr uint32_t kEscape = 41;
constexpr auto kStatusEvery = std::chrono::seconds(10);
constexpr auto kStatusSoon =
    std::chrono::seconds(9);  // the timer set back so a check follows within a second
constexpr double kHeaderY = 100;
constexpr double kStatusY = 140;

// What survives between visits.
struct visits {
  // Guards the three values below. It may be taken while a visit's lock is held, so nothing here
  // calls out to the controller or the window while holding it.
  std::mutex mu;
  std::string next = "online";
  Page page = PageRanked;
  int race = 2;  // Vavuzoviv
};

// Never deleted, so a handler still running on another task at process exit can lock the mutex.
// The static's first initialisation is thread-safe by the language.
visits& shared() {
  static visits* v = new visits;  // lives for the whole process
  return *v;
}

void setNext(std::string s) {
  visits& v = shared();
  std::scoped_lock l(v.mu);
  v.next = std::move(s);
}

// The event bus as the focus group sees it: every handler it binds runs under the visit's lock, so
// its clicks, keys and caret blinks never overlap the visit's own handlers. Everything else is the
// bus's own.
class lockedBus final : public ev::Handler {
 public:
  lockedBus(ev::Handler& bus, std::shared_ptr<std::mutex> lock) : bus_(bus), lock_(std::move(lock)) {}

  ev::Binding UnsafeBind(ev::UnsafeEventID event, ev::CallerID caller, ev::UnsafeBindable fn) override {
    // The binding returned is the bus's own, which is why Unbind below can pass it straight
    // through.
    return bus_.UnsafeBind(event, caller, wrap(std::move(fn)));
  }
  ev::Binding PersistentBind(ev::UnsafeEventID event, ev::CallerID caller, ev::UnsafeBindable fn) override {
    return bus_.PersistentBind(event, caller, wrap(std::move(fn)));
  }
  void ClearPersistentBindings() override { bus_.ClearPersistentBindings(); }
  ev::CallerMap* GetCallerMap() override { return bus_.GetCallerMap(); }
  void Reset() override { bus_.Reset(); }
  void SetCallerMap(ev::CallerMap* callers) override { bus_.SetCallerMap(callers); }
  grevel::task::Signal Trigger(ev::UnsafeEventID event, std::any payload) override {
    return bus_.Trigger(event, std::move(payload));
  }
  grevel::task::Signal TriggerForCaller(ev::CallerID caller, ev::UnsafeEventID event,
                                        std::any payload) override {
    return bus_.TriggerForCaller(caller, event, std::move(payload));
  }
  grevel::task::Signal Unbind(const ev::Binding& binding) override { return bus_.Unbind(binding); }
  grevel::task::Signal UnbindAllFrom(ev::CallerID caller) override { return bus_.UnbindAllFrom(caller); }

 private:
  ev::UnsafeBindable wrap(ev::UnsafeBindable fn) {
    // The closure owns its share of the lock and the wrapped function, and does not capture this.
    // It therefore stays valid after the lockedBus is gone, which matters because start makes that
    // object as a local. Anything called from fn must not take the visit's lock again, or it would
    // deadlock.
    return [lock = lock_, fn = std::move(fn)](ev::CallerID id, ev::Handler& h, const std::any& payload) {
      std::scoped_lock held(*lock);
      return fn(id, h, payload);
    };
  }

  ev::Handler& bus_;
  std::shared_ptr<std::mutex> lock_;
};

std::shared_ptr<ui::TextField> newField(double w, std::string placeholder, std::string value, int max,
                                        std::function<bool(char32_t)> allow) {
  auto f = std::make_shared<ui::TextField>();
  f->W = w;
  f->H = 54;
  f->Placeholder = std::move(placeholder);
  f->Input = std::make_shared<ui::TextInput>();
  f->Input->Value = std::move(value);
  f->Input->Max = max;
  f->Input->Allow = std::move(allow);
  return f;
}

// The size is fixed at 400 by 62, so the spacing of the column in start has to leave room for it:
// tabs 76 apart keep a gap of 14.
std::shared_ptr<ui::Button> newButton(double x, double y, std::string label, std::function<void()> click) {
  auto b = std::make_shared<ui::Button>();
  b->X = x;
  b->Y = y;
  b->W = 400;
  b->H = 62;
  b->Label = std::move(label);
  b->OnClick = std::move(click);
  return b;
}

}  // namespace

std::string nextScene() {
  visits& v = shared();
  std::scoped_lock l(v.mu);
  return v.next;
}

Page lastPage() {
  visits& v = shared();
  std::scoped_lock l(v.mu);
  return v.page;
}

int lastRace() {
  visits& v = shared();
  std::scoped_lock l(v.mu);
  return v.race;
}

// Repeats the initial values of visits by hand, so a changed default has to be changed in both
// places.
void resetVisits() {
  visits& v = shared();
  std::scoped_lock l(v.mu);
  v.next = "online";
  v.page = PageRanked;
  v.race = 2;
}

// ---- the visit's handlers --------------------------------------------------------------------

void visit::frame() {
  std::scoped_lock l(*lock_);
  frameLocked();
}

void visit::press(double x, double y, int button) {
  // Checked before locking, so other buttons never wait for a running handler.
  if (button != grevel::mouse::ButtonLeft) return;
  std::scoped_lock l(*lock_);
  pressLocked(x, y);
}

void visit::escape() {
  std::scoped_lock l(*lock_);
  // Once a switch is under way, a late Escape must not close the controller or overwrite "game"
  // with "menu".
  if (nextScene() != "online") return;
  ctl_->Close();
  switchTo("menu");
}

// Needs the visit's lock held. The controller's state is read before the record's mutex is taken,
// and that mutex is released before the window is told, because the scene's End routine locks it
// again through nextScene.
void visit::switchTo(const std::string& scene) {
  const State st = ctl_->State();
  {
    visits& v = shared();
    std::scoped_lock l(v.mu);
    v.page = st.Page;
    v.race = st.Race;
    // Set before NextScene is called, since End reads this value to learn where to go. It also
    // turns frames, presses and Escape into no-ops for the rest of the visit.
    v.next = scene;
  }
  if (ctx_ != nullptr && ctx_->Window != nullptr) ctx_->Window->NextScene();
}

void visit::frameLocked() {
  if (nextScene() != "online") return;  // on the way out
  // Comes before any drawing: the session is put in the hand-over first and the scene switched
  // after, so the game scene finds it there. The return skips the redraw of a screen that is being
  // left.
  if (auto started = ctl_->TakeStarted()) {
    handover::SetOnlineSession(std::any(started->Net()));
    switchTo("game");
    return;
  }
  const State st = ctl_->State();
  if (!st.Tag.empty()) {
    settings::Settings s = settings::Get();
    // Compared first because this runs every frame; without the check the settings would be saved
    // on each one.
    if (s.PlayerTag != st.Tag) {
      s.PlayerTag = st.Tag;
      settings::Set(s);
      (void)settings::Save();  // a failure is not repeated: the next save takes the tag along
    }
  }
  const auto now = clock_();
  // A search or room change moves the timer instead of refreshing at once. If it happens at 100 s,
  // the timer becomes 91 s; the test below sees 9 s and waits, and the first frame after 101 s
  // refreshes. Further changes in between set the timer again, so a burst ends in one check.
  if (st.Lobby.Searching != presence_.searching || st.Lobby.Code != presence_.room) {
    presence_.searching = st.Lobby.Searching;
    presence_.room = st.Lobby.Code;
    statusTimer_ = now - kStatusSoon;
  }
  if (now - statusTimer_ > kStatusEvery) {
    statusTimer_ = now;
    ctl_->RefreshStatus();
  }
  // Without a name the identity tab is marked, whatever page the state holds.
  syncTabs(st.Name.empty() ? PageIdentity : st.Page);
  panel_->show(Panel(st));
  setRightText(*header_, *headerFont_, Header(st), kHeaderY);
  setRightText(*status_, *statusFont_, StatusLine(st), kStatusY);
}

void visit::pressLocked(double x, double y) {
  // Ignores further clicks between the switch and the moment the engine ends the scene.
  if (nextScene() != "online") return;
  // Tabs come first, then the back button, then the panel's buttons, and the first hit with a
  // click handler ends the search, so one press triggers at most one action. The list is a copy,
  // so a click that changes the panel's buttons cannot disturb the loop.
  std::vector<std::shared_ptr<ui::Button>> order = tabs_;
  order.push_back(back_);
  const auto& panelButtons = panel_->buttons();
  order.insert(order.end(), panelButtons.begin(), panelButtons.end());
  for (const auto& b : order) {
    if (b->Contains(x, y) && b->OnClick) {
      // A copy: a click may redraw the panel and drop the button it came from.
      auto click = b->OnClick;
      click();
      return;
    }
  }
}

void visit::syncTabs(Page page) {
  const int mark = static_cast<int>(page);
  // marked_ starts at -1, so the first frame redraws the tabs; later ones do so only when the mark
  // moves. The mark is compared with the tab's index, so tabs_ must stay in the order of the Page
  // values.
  if (mark == marked_) return;
  marked_ = mark;
  for (size_t i = 0; i < tabs_.size(); ++i) {
    const auto& t = tabs_[i];
    t->Undraw();
    t->Active = static_cast<int>(i) == mark;
    ui::DrawButton(ctx_.get(), t);
  }
}

void visit::clickPanel(const Button& b) {
  audio::PlaySFX(audio::SFXClick);
  // Handled here because it needs the name and server fields, while Do takes a single text. Every
  // other action is given the room code, or an empty string when there is no code field to read.
  if (b.Act == ActSaveIdentity) {
    saveIdentityLocked();
    return;
  }
  const auto code = panel_->field(FieldCode);
  ctl_->Do(b, code != nullptr && code->Input != nullptr ? code->Input->Value : std::string());
}

void visit::saveIdentityLocked() {
  const auto nameField = panel_->field(FieldName);
  const auto serverField = panel_->field(FieldServer);
  // A refused identity ends here, with settings and fields left as they were.
  if (auto r = ctl_->SetIdentity(nameField->Input->Value, serverField->Input->Value); !r) return;
  // Read back from the controller, so what is saved and shown is the identity it holds, not the
  // raw field text.
  const State st = ctl_->State();
  settings::Settings s = settings::Get();
  s.PlayerName = st.Name;
  // The default address is stored as empty. start turns an empty setting back into the default, so
  // such a player follows the default if it changes.
  s.ServerURL = st.Server == network::DefaultServerURL ? std::string() : st.Server;
  settings::Set(s);
  // Set has already run, so on a failed save the new identity still holds in memory; only the
  // field updates, page change and notice are skipped.
  if (auto r = settings::Save(); !r) {
    fail("Could not save settings: " + r.error().Message());
    return;
  }
  nameField->SetValue(st.Name);
  serverField->SetValue(s.ServerURL);
  if (st.Page != PageRanked && st.Page != PageCustom && st.Page != PageLadder && st.Page != PageProfile) {
    ctl_->SetPage(PageRanked);
  }
  ctl_->SetNotice("Saved — you play as " + st.Name);
}

// Does not take the visit's lock, so start and saveIdentityLocked can call it while holding it.
void visit::fail(std::string text) { ctl_->fail(std::move(text)); }

void visit::waitBound() const {
  for (const auto& b : bindings_) b.Bound.Wait();
}

// This and the getters below lock the visit, so calling them from inside one of its handlers would
// deadlock.
int visit::markedTab() const {
  std::scoped_lock l(*lock_);
  return marked_;
}

int64_t visit::redraws() const {
  std::scoped_lock l(*lock_);
  return panel_->redraws();
}

std::vector<std::string> visit::panelTexts() const {
  std::scoped_lock l(*lock_);
  std::vector<std::string> out;
  for (const auto& t : panel_->drawn()) out.push_back(t->StringLiteral());
  return out;
}

std::vector<std::shared_ptr<ui::Button>> visit::panelButtons() const {
  std::scoped_lock l(*lock_);
  return panel_->buttons();
}

std::shared_ptr<ui::TextField> visit::field(Field f) const {
  std::scoped_lock l(*lock_);
  return panel_->field(f);
}

// ---- start ------------------------------------------------------------------------------------

std::shared_ptr<visit> start(std::shared_ptr<grevel::scene::Context> ctx, sceneDeps deps) {
  auto v = std::make_shared<visit>();
  v->ctx_ = ctx;
  v->clock_ = deps.clock ? deps.clock : grevel::timing::Now;
  // Held until everything is built and bound, so no early event finds the visit half made.
  std::unique_lock building(*v->lock_);

  // The previous visit left "menu" or "game" here, and with that value every handler of this visit
  // would return at once.
  setNext("online");
  audio::PlayMusic(audio::MusicMenu);
  menu::DrawBackground();

  const settings::Settings saved = settings::Get();
  settings::EnsuredKey key = settings::EnsureKey();
  State initial;
  initial.Page = lastPage();
  initial.Race = lastRace();
  initial.Name = saved.PlayerName;
  initial.Tag = saved.PlayerTag;
  initial.Server = saved.ServerURL.empty() ? std::string(network::DefaultServerURL) : saved.ServerURL;
  std::shared_ptr<API> api = deps.api != nullptr ? deps.api : std::make_shared<HTTPAPI>();
  v->ctl_ = NewController(std::move(initial), std::move(key.Key), network::Dialer{}, std::move(api),
                          deps.dials ? *deps.dials : networkDials());
  Controller& ctl = *v->ctl_;
  if (auto last = handover::TakeLastOnlineResult()) ctl.SetNotice("Last match: " + game::Summary(*last));
  ctl.SetPage(lastPage());
  ctl.RefreshStatus();
  ctl.RefreshProfile();
  // Err is a result, so false means failure. The controller has been given the key either way, and
  // moving key.Key out above leaves Err intact.
  if (!key.Err) v->fail("Could not save your player key: " + key.Err.error().Message());

  // The frame: title and bar, the two lines at the top right, the panel's backdrop.
  const hudart::Theme theme = ui::Theme();
  auto title =
      std::make_shared<const gr::Image>(ui::TextImage("Play Online", hudart::WeightBold, theme.Value, 60));
  (void)gr::Draw(gr::NewSprite(110, 84, std::move(title)), {2, 11});
  const hudart::RGBA accent = theme.AccentRGBA();
  auto bar = gr::NewColorBox(120, 3, gr::Color{accent.R, accent.G, accent.B, accent.A});
  bar->SetPos(110, 166);
  (void)gr::Draw(bar, {2, 11});
  // Kept in the visit because setRightText needs the font on each frame to place the text by its
  // right edge.
  v->headerFont_ = makeFont(gr::Color{226, 236, 255, 255}, 26);
  v->statusFont_ = makeFont(gr::Color{140, 150, 190, 255}, 18);
  v->header_ = v->headerFont_->NewText("", 1820, kHeaderY);
  v->status_ = v->statusFont_->NewText("", 1820, kStatusY);
  (void)gr::Draw(v->header_, {2, 11});
  (void)gr::Draw(v->status_, {2, 11});
  // Spans x 600 to 1820, so its right edge meets the right end of the header and status lines.
  auto backdrop = gr::NewColorBox(1220, 880, gr::Color{6, 8, 22, 215});
  backdrop->SetPos(600, 200);
  (void)gr::Draw(backdrop, {2, 9});

  // The fields; Enter saves the identity or joins the room. They run inside the focus group's key
  // handler, which already holds the visit's lock.
  std::weak_ptr<visit> weak = v;
  v->fields_[0] = newField(640, "Your name", saved.PlayerName, 16, nameChar);
  // Holds the saved setting, not the address in use: with the default server the field is empty
  // and the placeholder shows the address.
  v->fields_[1] = newField(640, network::DefaultServerURL, saved.ServerURL, 200, nullptr);
  v->fields_[2] = newField(300, "e.g. QXRTZB", "", 8, codeChar);
  // The visit owns the fields and buttons that own these callbacks, so a strong pointer here would
  // form a cycle and the visit would never be freed.
  auto save = [weak](const std::string&) {
    if (auto self = weak.lock()) self->saveIdentityLocked();
  };
  v->fields_[0]->OnSubmit = save;
  v->fields_[1]->OnSubmit = save;
  v->fields_[2]->OnSubmit = [weak](const std::string& code) {
    if (auto self = weak.lock()) self->ctl_->Do(Button{"", ActJoin, 0, false}, code);
  };
  v->focus_ = ui::FocusGroup{};
  v->panel_ = std::make_unique<panelView>(ctx.get(), v->fields_, v->focus_, [weak](const Button& b) {
    if (auto self = weak.lock()) self->clickPanel(b);
  });

  // The tabs and "Back to Menu".
  for (int i = 0; i < 5; ++i) {
    // The loop index is the Page value, the same pairing syncTabs relies on. Tabs sit at y 230,
    // 306, 382, 458 and 534.
    const Page page = static_cast<Page>(i);
    auto tab = newButton(110, 230 + 76 * i, std::string(String(page)), [weak, page] {
      if (auto self = weak.lock()) {
        audio::PlaySFX(audio::SFXClick);
        self->ctl_->SetPage(page);
      }
    });
    ui::DrawButton(ctx.get(), tab);
    v->tabs_.push_back(std::move(tab));
  }
  // Sits at y 640, one tab step plus 30 below the last tab. The click runs inside pressLocked with
  // the lock held, so it repeats the steps of escape instead of calling it.
  v->back_ = newButton(110, 230 + 76 * 5 + 30, "Back to Menu", [weak] {
    if (auto self = weak.lock()) {
      audio::PlaySFX(audio::SFXClick);
      self->ctl_->Close();
      self->switchTo("menu");
    }
  });
  ui::DrawButton(ctx.get(), v->back_);

  // The handlers hold the visit: it lives as long as they stay bound.
  if (ctx->Handler != nullptr) {
    ev::Handler& bus = *ctx->Handler;
    v->bindings_.push_back(
        ev::GlobalBind<grevel::mouse::EventPtr>(bus, grevel::mouse::Press, [v](grevel::mouse::EventPtr e) {
          if (e != nullptr) v->press(e->X(), e->Y(), e->Button);
          return ev::ResponseKeep;
        }));
    v->bindings_.push_back(
        ev::GlobalBind<grevel::key::Event>(bus, grevel::key::Down(kEscape), [v](grevel::key::Event) {
          v->escape();
          return ev::ResponseKeep;
        }));
    v->bindings_.push_back(ev::GlobalBind<ev::EnterPayload>(bus, ev::Enter, [v](ev::EnterPayload) {
      v->frame();
      return ev::ResponseKeep;
    }));
    // Only the focus group binds through the locking bus. The three handlers above lock for
    // themselves in press, escape and frame, and would deadlock if wrapped as well.
    lockedBus locked(bus, v->lock_);
    grevel::scene::Context focusCtx = *ctx;
    focusCtx.Handler = &locked;
    for (auto& b :
         v->focus_.Bind(focusCtx, deps.blink ? deps.blink : grevel::timing::Clock(grevel::timing::Now))) {
      v->bindings_.push_back(std::move(b));
    }
  }
  // RefreshStatus was already called above, so the next periodic check is due only after the full
  // ten seconds, unless the search or room changes.
  v->statusTimer_ = v->clock_();
  // Released before the wait, so a handler that fired early can run while the remaining bindings
  // are installed.
  building.unlock();
  v->waitBound();
  return v;
}

grevel::scene::Scene SceneDef() {
  grevel::scene::Scene s;
  // The returned pointer can be dropped because the bound handlers keep the visit alive.
  s.Start = [](std::shared_ptr<grevel::scene::Context> ctx) { (void)start(std::move(ctx)); };
  s.End = []() -> std::pair<std::string, std::optional<grevel::scene::Result>> {
    return {nextScene(), std::nullopt};
  };
  return s;
}

}  // namespace corv::online
