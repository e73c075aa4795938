/*
 * Builds a list screen from a Config and runs it until a button or Esc names the next scene.
 * SceneDef makes the scene; its start routine calls start, which reads the list, makes the texts
 * and buttons, binds the handlers and only then draws. A click or Esc ends in run::leave, which
 * stores the scene's name and wakes the window, and the end routine hands that name back. The name
 * and its mutex are shared by both routines and outlive a single run, while the note has a mutex
 * of its own in the run.
 */
#include "internal/scenes/listscene/listscene.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "grevel/key/events.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/sprite.h"

namespace corv::listscene {

namespace gr = grevel::render;

// Works on a copy of the default generator, so size and colour do not leak into other fonts.
// Callers must test for null.
std::shared_ptr<gr::Font> defaultFont(double size, gr::Color c) {
  gr::FontGenerator g = gr::DefaultFontGenerator;
  g.Size = size;
  g.Hinting = gr::Hinting::Full;
  g.Color = gr::UniformColor(c);
  auto f = g.Generate();
  if (!f) return nullptr;
  return *f;
}

std::string timeLabel(const save::Timestamp& t, Precision p) {
  using namespace std::chrono;
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The wall clock of the writing machine: the moment shifted by its offset.
  int64_t local = t.Unix + t.OffsetSeconds;
  // Division truncates toward zero, so a moment before 1970 leaves a negative remainder. A local
  // time of -1 gives day 0 and -1 seconds; borrowing a day makes it day -1 and 86399 seconds, Dec
  // 31 23:59:59.
  int64_t days = local / 86400, secs = local % 86400;
  if (secs < 0) {
    secs += 86400;
    days--;
  }
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  unsigned m = static_cast<unsigned>(ymd.month());
  const char* name = m >= 1 && m <= 12 ? months[m - 1] : "Jan";
  std::string label =
      fmt::format("{} {} {:02}:{:02}", name, static_cast<unsigned>(ymd.day()), secs / 3600, secs / 60 % 60);
  if (p == Precision::Seconds) label += fmt::format(":{:02}", secs % 60);
  return label;
}

// The name is stored before the window is asked, so the end routine finds it, and the lock is
// released before the call into the window. Without a window only the name changes.
void run::leave(std::string scene) {
  {
    std::scoped_lock l(*nextMu_);
    *next_ = std::move(scene);
  }
  if (window_ != nullptr) window_->NextScene();
}

// The text is kept even when no font could be made for the line, so noteText still reports it.
void run::note(std::string text) {
  std::scoped_lock l(mu_);
  note_ = std::move(text);
  if (noteLine_ != nullptr) noteLine_->SetString(note_);
}

std::string run::nextScene() const {
  std::scoped_lock l(*nextMu_);
  return *next_;
}

std::string run::noteText() const {
  std::scoped_lock l(mu_);
  return note_;
}

void run::waitBound() const {
  for (const auto& b : bindings_) b.Bound.Wait();
}

std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, const Config& c,
                           std::shared_ptr<std::string> next, std::shared_ptr<std::mutex> nextMu) {
  auto r = std::make_shared<run>();
  r->window_ = ctx->Window;
  r->next_ = std::move(next);
  r->nextMu_ = std::move(nextMu);
  {
    // The string is shared by all runs of the scene and may still name where the last one went, so
    // it is set back to the scene's own name.
    std::scoped_lock l(*r->nextMu_);
    *r->next_ = c.Name;
  }
  // Esc is bound before the list is read (which may take a moment over many saves), so that
  // it is never lost. The binding holds the run for as long as the scene lasts.
  std::vector<grevel::event::Binding> esc;
  if (ctx->Handler != nullptr) {
    esc.push_back(grevel::event::GlobalBind<grevel::key::Event>(*ctx->Handler, grevel::key::Down(41),
                                                                [r](grevel::key::Event) {
                                                                  r->leave("menu");
                                                                  return grevel::event::ResponseKeep;
                                                                }));
  }
  Listing listing;
  if (c.List) listing = c.List();
  r->message_ = listing.Message;

  // Everything is made first and shown once the handlers are bound, so a list on screen always
  // answers its clicks and Esc.
  std::vector<std::pair<gr::RenderablePtr, int64_t>> pending;
  auto box = gr::NewColorBoxM(1920, 1080, c.Background);
  box->SetPos(0, 0);
  auto title = defaultFont(32, {255, 255, 255, 255});
  auto body = defaultFont(20, {255, 255, 255, 255});
  if (title != nullptr) {
    pending.emplace_back(
        title->NewText(c.Title, static_cast<double>(c.TitleX), static_cast<double>(c.TitleY)), 11);
  }
  if (body != nullptr && !r->message_.empty()) {
    pending.emplace_back(
        body->NewText(r->message_, static_cast<double>(c.MessageX), static_cast<double>(c.MessageY)), 11);
  }

  // The run owns its buttons; a handler holding the run strongly would form a cycle. With the weak
  // pointer, a click that comes after the run is gone does nothing.
  std::weak_ptr<run> weak = r;
  auto add = [&](std::string label, int64_t y, std::function<void(run&)> choose) {
    auto b = std::make_shared<ui::Button>();
    b->X = static_cast<double>(kButtonX);
    b->Y = static_cast<double>(y);
    b->W = static_cast<double>(kButtonW);
    b->H = static_cast<double>(kButtonH);
    b->Label = std::move(label);
    if (choose) {
      b->OnClick = [weak, choose = std::move(choose)] {
        if (auto rr = weak.lock()) choose(*rr);
      };
    }
    r->buttons_.push_back(std::move(b));
  };
  // Counts leading buttons and rows together, so the rows continue below the leading ones: with
  // one leading button, row 0 stands at 180 + 60 = 240. MaxRows is tested against k, so it limits
  // the list's rows only.
  int64_t i = 0;
  for (const Entry& e : c.Leading) add(e.Label, c.FirstRowY + c.RowStep * i++, e.Choose);
  for (size_t k = 0; k < listing.Entries.size() && k < c.MaxRows; k++) {
    add(listing.Entries[k].Label, c.FirstRowY + c.RowStep * i++, listing.Entries[k].Choose);
  }
  // The note line just under the last row: empty until an entry has something to say.
  if (auto warm = defaultFont(20, {255, 176, 150, 255}); warm != nullptr) {
    // Sixteen below the bottom edge of the last button. Twelve rows give 180 + 60 × 11 + 50 + 16 =
    // 906, which is exactly kNoteY; more rows are capped there, above "Back to Menu" at 960.
    int64_t y = i == 0 ? c.FirstRowY : c.FirstRowY + c.RowStep * (i - 1) + kButtonH + 16;
    r->noteLine_ = warm->NewText("", static_cast<double>(kButtonX), static_cast<double>(std::min(y, kNoteY)));
    pending.emplace_back(r->noteLine_, 11);
  }
  auto back = [](run& rr) { rr.leave("menu"); };
  // Added last and at a fixed height, so it is the final entry of buttons() and does not move with
  // the number of rows.
  add("Back to Menu", kBackY, back);

  r->bindings_ = ui::BindClicks(*ctx, r->buttons_);
  // Has to follow the assignment above, which replaces the whole vector and would drop the Esc
  // binding.
  r->bindings_.insert(r->bindings_.end(), esc.begin(), esc.end());
  r->waitBound();
  (void)ctx->DrawStack->Draw(box, {0, 0});
  for (auto& [rp, layer] : pending) (void)ctx->DrawStack->Draw(std::move(rp), {2, layer});
  for (const auto& b : r->buttons_) ui::DrawButton(ctx.get(), b);
  return r;
}

// The name is copied before c is moved into the shared config. Both routines hold the shared state
// by value, so the scene can be started again after this function has returned.
grevel::scene::Scene SceneDef(Config c) {
  auto next = std::make_shared<std::string>(c.Name);
  auto mu = std::make_shared<std::mutex>();
  auto cfg = std::make_shared<const Config>(std::move(c));
  grevel::scene::Scene s;
  s.Start = [cfg, next, mu](std::shared_ptr<grevel::scene::Context> ctx) {
    (void)start(std::move(ctx), *cfg, next, mu);
  };
  s.End = [next, mu]() -> std::pair<std::string, std::optional<grevel::scene::Result>> {
    std::scoped_lock l(*mu);
    return {*next, std::nullopt};
  };
  return s;
}

}  // namespace corv::listscene
