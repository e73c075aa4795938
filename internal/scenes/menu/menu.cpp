/*
 * Lays out, draws and runs the main menu. start measures the window, places the buttons with
 * layoutFor, prepares every picture, binds the handlers and only then puts the menu on the draw
 * stack. Afterwards frame swaps the description under the mouse and key handles the keyboard;
 * clicks and keys both end in choose, which writes the hand-over values and asks the window for a
 * scene. The hover index and quit deadline are shared under the run's lock, while the finished
 * background is kept for the whole process under a lock of its own.
 */
#include "internal/scenes/menu/menu.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "grevel/event/bus.h"
#include "grevel/key/events.h"
#include "grevel/mouse/event.h"
#include "grevel/render/cache.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/mod/mod.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/terrainart/field.h"
#include "internal/scenes/handover/handover.h"

namespace corv::menu {

namespace gr = grevel::render;

// The position in this table is also the index into the layout's boxes, the buttons and the
// descriptions. layoutFor needs the primary entries ahead of the small ones, since it stacks them
// with one running y.
const std::array<entry, 10> menuEntries = {{
    {"Skirmish", "Enter", 40, true, "Pick a faction, a map and a bot, and fight.", actSkirmish},
    {"Online", "N", 17, true, "Ranked matchmaking, open rooms and the ladder.", actOnline},
    {"Tutorial", "T", 23, true, "Learn the basics against an easy bot, one step at a time.", actTutorial},
    {"Sandbox", "S", 22, false, "Your base alone on the map: no enemies, no clock.", actSandbox},
    {"Load game", "L", 15, false, "Resume a saved match.", actLoadGame},
    {"Replays", "R", 21, false, "Watch recorded matches.", actReplays},
    {"Map editor", "E", 8, false, "Edit and save battlefields.", actMapEditor},
    {"Options", "O", 18, false, "Game speed, interface size, accessibility, display and sound.", actOptions},
    {"Credits", "C", 6, false, "Who made the game, and the licenses of what it is built with.", actCredits},
    {"Quit", "Esc", 41, false, "Close the game.", actQuit},
}};

namespace {

// Set for the whole process, so returning to the menu does not scale the icon again. It is raised
// before the attempt, so a missing icon is not looked for a second time.
std::atomic<bool> iconSet{false};

std::shared_ptr<const gr::Image> share(gr::Image img) {
  return std::make_shared<const gr::Image>(std::move(img));
}

gr::Color colour(hudart::RGBA c) { return {c.R, c.G, c.B, c.A}; }

}  // namespace

// The smaller ratio wins so the layout fits in both directions: 2560 x 1080 gives min(1.33, 1) =
// 1.
double scaleFor(int64_t w, int64_t h) {
  if (w < 1 || h < 1) return 1;
  return std::min(static_cast<double>(w) / 1920.0, static_cast<double>(h) / 1080.0);
}

int64_t px(double k, double s) { return static_cast<int64_t>(std::round(k * s)); }

// At scale 1 the large buttons sit at y 310, 402 and 494, and the small rows at 612, 682, 752 and
// 822, which puts yEnd at 892. The small columns start at x 130 and 376; the second ends at 610,
// flush with the large buttons. A size below 1 keeps the default W and H.
layout layoutFor(int64_t w, int64_t h) {
  layout l;
  if (w >= 1 && h >= 1) {
    l.W = w;
    l.H = h;
  }
  double s = l.s = scaleFor(w, h);
  l.x0 = px(130, s);
  int64_t y = px(310, s);
  int i = 0;
  for (size_t n = 0; n < menuEntries.size(); n++) {
    if (menuEntries[n].primary) {
      l.buttons[n] = {l.x0, y, px(480, s), px(78, s)};
      y += px(92, s);
      continue;
    }
    // The extra gap is added once, before the first small button, to set the two blocks apart.
    if (i == 0) y += px(26, s);
    l.buttons[n] = {l.x0 + (i % 2) * px(246, s), y, px(234, s), px(58, s)};
    if (i % 2 == 1) y += px(70, s);
    i++;
  }
  // An odd number of small buttons leaves the last row half full, and the loop has not yet moved y
  // past it. With seven, this step takes y from 822 to 892.
  if (i % 2 == 1) y += px(70, s);
  l.yEnd = y;
  return l;
}

// The alpha of c is ignored. Halfway across, t is 0.5 and the alpha is 235 x 0.25 x 2 = 117.5, cut
// to 117. Scaling the colours by the same a keeps them at or below alpha, as premultiplied pixels
// need. With w or h below 1 the loops write nothing and the picture stays as constructed.
gr::Image leftWash(int w, int h, hudart::RGBA c) {
  gr::Image img(std::max(w, 1), std::max(h, 1));
  for (int i = 0; i < w; i++) {
    double t = 1 - static_cast<double>(i) / w;
    double a = 235 * t * t * (3 - 2 * t);
    gr::Pixel p{static_cast<uint8_t>(c.R * a / 255), static_cast<uint8_t>(c.G * a / 255),
                static_cast<uint8_t>(c.B * a / 255), static_cast<uint8_t>(a)};
    for (int y = 0; y < h; y++) img.Set(i, y, p);
  }
  return img;
}

namespace {

// The finished background, made once per source picture: every front-end scene draws it, and
// stretching and darkening a full-screen picture costs more than a frame.
std::mutex bgMu;
// The picture bgDone was made from; null when it was made from the procedural field. Both pointers
// are read and written under bgMu.
std::shared_ptr<const gr::Image> bgSource;
std::shared_ptr<const gr::Image> bgDone;

}  // namespace

void forgetBackground() {
  std::scoped_lock l(bgMu);
  bgDone = nullptr;
  bgSource = nullptr;
}

// src stays null when the key art is missing or has no area, and that null selects the procedural
// picture. The lock is held while the background is made, so a second caller waits for the result
// instead of repeating the work.
void DrawBackground() {
  std::shared_ptr<const gr::Image> src;
  auto sp = gr::GetSprite("corvalinth-key-art-v1.png");
  if (sp) {
    auto dims = (*sp)->GetDims();
    if (dims.X() > 0 && dims.Y() > 0) src = (*sp)->GetRGBA();
  }
  std::scoped_lock l(bgMu);
  // Compared by pointer, so key art that appears, goes away or is replaced causes a rebuild.
  // Without key art both sides are null and the finished procedural picture is reused.
  if (!bgDone || bgSource != src) {
    std::shared_ptr<gr::Sprite> work;
    if (src) {
      work = *sp;
      // A picture already 1920 x 1080 needs no stretch (the cubic resize at factor 1 gives the
      // same pixels and costs most of the menu's first frame).
      auto dims = work->GetDims();
      if (dims.X() != 1920 || dims.Y() != 1080)
        work->Modify(
            {gr::mod::Scale(1920.0 / static_cast<double>(dims.X()), 1080.0 / static_cast<double>(dims.Y()))});
    } else {
      work = gr::NewSprite(0, 0, share(terrainart::Field(1920, 1080, 20260903)));
    }
    work->Filter({gr::mod::Brighten(-28)});
    bgSource = src;
    bgDone = work->GetRGBA();
  }
  (void)gr::Draw(gr::NewSprite(0, 0, bgDone), {0, 0});
}

namespace {

// The Catmull-Rom weight at distance x.
double catmullRom(double x) {
  // The weight is 1 at distance 0 and 0 at 1 and 2. Between 1 and 2 it is negative, for example
  // -0.0625 at 1.5, so sums can overshoot the channel range and iconImage has to clamp them.
  x = std::abs(x);
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

}  // namespace

// Resizes in two passes, across and then down, which costs far less than weighing a full square of
// source pixels for each output pixel. Width and height are scaled separately, so a picture that
// is not square is stretched to fit. An empty one gives the untouched 64 x 64 image.
gr::Image iconImage(const gr::Image& pic) {
  constexpr int N = 64;
  gr::Image out(N, N);
  int sw = pic.width, sh = pic.height;
  if (sw < 1 || sh < 1) return out;
  // Sampled at the destination pixel centres; the kernel widens with the reduction so every
  // source pixel contributes.
  double fx = static_cast<double>(sw) / N, fy = static_cast<double>(sh) / N;
  // Held at 1 or more, so enlarging uses the kernel at its normal width. A 256 pixel side gives a
  // factor of 4, and the kernel then reaches 8 source pixels each way.
  double kx = std::max(1.0, fx), ky = std::max(1.0, fy);
  // Premultiplied channels, one horizontal pass into a float buffer, then a vertical one.
  std::vector<double> tmp(static_cast<size_t>(N) * sh * 4);
  for (int x = 0; x < N; x++) {
    // The half-pixel shifts line up pixel centres. With a factor of 4, column 0 is centred on
    // source position 1.5 and reads from -7 to 10.
    double cx = (x + 0.5) * fx - 0.5;
    int lo = static_cast<int>(std::floor(cx - 2 * kx)), hi = static_cast<int>(std::ceil(cx + 2 * kx));
    for (int y = 0; y < sh; y++) {
      double acc[4] = {0, 0, 0, 0}, wsum = 0;
      for (int i = lo; i <= hi; i++) {
        double wgt = catmullRom((i - cx) / kx);
        if (wgt == 0) continue;
        // Positions beyond the edge repeat the edge pixel, and minX and minY are added because an
        // image need not start at 0.
        auto p = pic.At(std::clamp(i, 0, sw - 1) + pic.minX, y + pic.minY);
        acc[0] += wgt * p.r, acc[1] += wgt * p.g, acc[2] += wgt * p.b, acc[3] += wgt * p.a;
        wsum += wgt;
      }
      // Dividing by the weight sum keeps a flat colour flat, since sampled weights need not add up
      // to exactly 1.
      for (int c = 0; c < 4; c++)
        tmp[(static_cast<size_t>(y) * N + x) * 4 + c] = wsum != 0 ? acc[c] / wsum : 0;
    }
  }
  for (int y = 0; y < N; y++) {
    double cy = (y + 0.5) * fy - 0.5;
    int lo = static_cast<int>(std::floor(cy - 2 * ky)), hi = static_cast<int>(std::ceil(cy + 2 * ky));
    for (int x = 0; x < N; x++) {
      double acc[4] = {0, 0, 0, 0}, wsum = 0;
      for (int j = lo; j <= hi; j++) {
        double wgt = catmullRom((j - cy) / ky);
        if (wgt == 0) continue;
        const double* p = &tmp[(static_cast<size_t>(std::clamp(j, 0, sh - 1)) * N + x) * 4];
        for (int c = 0; c < 4; c++) acc[c] += wgt * p[c];
        wsum += wgt;
      }
      auto ch = [&](int c) { return wsum != 0 ? acc[c] / wsum : 0.0; };
      // Alpha is settled first and then caps the colour channels: rounding and overshoot could
      // otherwise leave a colour above its alpha, which a premultiplied pixel must not have.
      double a = std::clamp(std::round(ch(3)), 0.0, 255.0);
      auto v = [&](int c) { return static_cast<uint8_t>(std::clamp(std::round(ch(c)), 0.0, a)); };
      out.Set(x, y, gr::Pixel{v(0), v(1), v(2), static_cast<uint8_t>(a)});
    }
  }
  return out;
}

void setIcon(grevel::scene::Context& ctx) {
  if (ctx.Window == nullptr) return;
  auto sp = gr::GetSprite("icon.png");
  if (!sp || (*sp)->GetRGBA() == nullptr) return;
  (void)ctx.Window->SetIcon(iconImage(*(*sp)->GetRGBA()));
}

Clock SystemClock() {
  return [] { return std::chrono::steady_clock::now(); };
}

// The hand-over values are written before the scene is requested, so the next scene finds them
// ready. With a null window the sound and the values still happen.
void choose(grevel::window::Window* w, int act) {
  audio::PlaySFX(audio::SFXClick);
  std::string to;
  switch (act) {
    case actSkirmish:
    case actTutorial:
    case actSandbox:
      // A snapshot left from an earlier load must not reach a new match. The tutorial flag and
      // player count are written for all three modes, so a previous choice does not linger;
      // Sandbox then lowers the count from 2 to 1. The bot difficulty is touched by the tutorial
      // alone.
      handover::ClearPendingSnapshot();
      handover::SetTutorialMode(act == actTutorial);
      handover::SetPlayerCount(2);
      if (act == actTutorial) handover::SetBotDifficulty(ai::DifficultyEasy);
      if (act == actSandbox) handover::SetPlayerCount(1);
      to = "race_selection";
      break;
    case actOnline:
      to = "online";
      break;
    case actLoadGame:
      to = "load_game";
      break;
    case actReplays:
      to = "replay_list";
      break;
    case actMapEditor:
      to = "editor_map_list";
      break;
    case actOptions:
      to = "options";
      break;
    case actCredits:
      to = "credits";
      break;
    // Takes actQuit and also any number outside the enum. It returns early, as there is no scene
    // to ask for.
    default:
      if (w != nullptr) w->Quit();
      return;
  }
  if (w != nullptr) w->GoToScene(to);
}

// Edges count as inside: at scale 1 the first button covers x 130 to 610 and y 310 to 388. No lock
// is needed, since the layout is not changed after start.
int run::hoveredAt(double x, double y) const {
  int found = -1;
  for (size_t i = 0; i < lay_.buttons.size(); i++) {
    const box& b = lay_.buttons[i];
    if (static_cast<double>(b.X) <= x && x <= static_cast<double>(b.X + b.W) &&
        static_cast<double>(b.Y) <= y && y <= static_cast<double>(b.Y + b.H)) {
      found = static_cast<int>(i);
    }
  }
  return found;
}

void run::frame(double x, double y) {
  int h = hoveredAt(x, y);
  std::scoped_lock l(mu_);
  // While the quit warning stands the mouse cannot replace it. After the deadline hover_ is still
  // -2, which hoveredAt does not return, so the next frame restores the description even if the
  // mouse has not moved.
  if (hover_ == -2 && now_() < quitDeadline_) return;
  if (h == hover_) return;
  hover_ = h;
  blurb_->SetRGBA(h < 0 ? blank_ : blurbs_[static_cast<size_t>(h)]);
}

void run::key(int i) {
  const entry& e = menuEntries.at(static_cast<size_t>(i));
  {
    // The block ends the lock before choose runs, so the sound and window calls are made without
    // holding it.
    std::scoped_lock l(mu_);
    auto t = now_();
    // A first press at 10 s sets the deadline to 13 s and shows the warning. A second at 12 s is
    // not past it and goes on to quit; one at 14 s only warns again. Clicking the Quit button goes
    // straight to choose and skips this question.
    if (e.act == actQuit && t > quitDeadline_) {
      quitDeadline_ = t + std::chrono::seconds(3);
      hover_ = -2;
      blurb_->SetRGBA(warning_);
      return;
    }
  }
  choose(ctx_ != nullptr ? ctx_->Window : nullptr, e.act);
}

void run::waitBound() const {
  for (const auto& b : bindings_) b.Bound.Wait();
}

int run::hover() const {
  std::scoped_lock l(mu_);
  return hover_;
}

std::shared_ptr<const gr::Image> run::blurbImage() const { return blurb_->GetRGBA(); }

std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, Clock clock) {
  auto r = std::make_shared<run>();
  r->ctx_ = ctx;
  r->now_ = std::move(clock);

  if (!iconSet.exchange(true)) setIcon(*ctx);
  audio::PlayMusic(audio::MusicMenu);
  // The theme has to be set before it is read, because its colours are drawn into the text
  // pictures below.
  ui::SetTheme(handover::PlayerRace());
  hudart::Theme theme = ui::Theme();
  int64_t W = 1920, H = 1080;
  if (ctx->Window != nullptr) {
    auto b = ctx->Window->Bounds();
    W = b.X();
    H = b.Y();
  }
  r->lay_ = layoutFor(W, H);
  const layout& lay = r->lay_;
  double s = lay.s;
  // Read back from the layout, which replaces a window size below 1 with 1920 x 1080.
  W = lay.W;
  H = lay.H;
  // Everything is made first and shown only once the handlers are bound, so a menu on screen
  // always answers its keys.
  std::vector<std::pair<gr::RenderablePtr, int64_t>> pending;
  auto draw = [&](gr::RenderablePtr rp, int64_t layer) { pending.emplace_back(std::move(rp), layer); };
  auto text = [&](std::string_view t, hudart::Weight w, hudart::RGBA c, double size) {
    return share(ui::TextImage(t, w, c, size));
  };

  draw(gr::NewSprite(0, 0,
                     share(leftWash(static_cast<int>(px(900, s)), static_cast<int>(H), theme.ScreenRGBA()))),
       0);
  int64_t x0 = lay.x0;
  draw(gr::NewSprite(static_cast<double>(x0 - px(4, s)), static_cast<double>(px(96, s)),
                     text("CORVALINTH", hudart::WeightBold, theme.Value, static_cast<double>(px(96, s)))),
       11);
  draw(gr::NewSprite(static_cast<double>(x0), static_cast<double>(px(212, s)),
                     text("Real-time strategy inside a living body", hudart::WeightMedium, theme.Text,
                          static_cast<double>(px(24, s)))),
       11);
  // At least 2 pixels high, so the bar does not thin out on small screens: at scale 0.5, 3 scales
  // to 2, and at 0.3 to 1, which is raised to 2.
  auto bar = gr::NewColorBoxM(static_cast<int>(px(120, s)), static_cast<int>(std::max<int64_t>(2, px(3, s))),
                              colour(theme.AccentRGBA()));
  bar->SetPos(static_cast<double>(x0), static_cast<double>(px(262, s)));
  draw(bar, 11);

  for (size_t i = 0; i < menuEntries.size(); i++) {
    const entry& e = menuEntries[i];
    auto b = std::make_shared<ui::Button>();
    const box& bx = lay.buttons[i];
    b->X = static_cast<double>(bx.X);
    b->Y = static_cast<double>(bx.Y);
    b->W = static_cast<double>(bx.W);
    b->H = static_cast<double>(bx.H);
    b->Label = e.label;
    b->Hint = e.hint;
    b->TextSize = static_cast<double>(px(e.primary ? 26 : 22, s));
    // Not the same as the entry's primary, which picks the large size: of the three large buttons
    // only Skirmish gets this flag.
    b->Primary = e.act == actSkirmish;
    grevel::window::Window* w = ctx->Window;
    // Window and action are copied into the handler, as e and the loop's locals are gone by the
    // time of a click.
    int act = e.act;
    b->OnClick = [w, act] { choose(w, act); };
    r->buttons_.push_back(b);
  }
  r->bindings_ = ui::BindClicks(*ctx, r->buttons_);

  // Every description is drawn once here, so hovering only swaps a picture. These and the warning
  // must exist before the frame and key handlers are bound, since those may run at once.
  for (size_t i = 0; i < menuEntries.size(); i++) {
    r->blurbs_[i] =
        text(menuEntries[i].blurb, hudart::WeightMedium, theme.Text, static_cast<double>(px(20, s)));
  }
  r->blank_ = std::make_shared<const gr::Image>(1, 1);
  r->blurb_ = gr::NewSprite(static_cast<double>(x0), static_cast<double>(lay.yEnd + px(16, s)), r->blank_);
  draw(r->blurb_, 11);
  // Written without the lock: the click handlers already bound do not use hover_, and those that
  // do are bound further down.
  r->hover_ = -1;

  auto version = text(std::string("Version ") + handover::BuildVersion, hudart::WeightMedium, theme.Muted,
                      static_cast<double>(px(16, s)));
  // The text's own width is subtracted, so its right edge stays 24 scaled pixels from the screen's
  // whatever the version says.
  draw(gr::NewSprite(static_cast<double>(W - px(24, s) - version->width), static_cast<double>(H - px(40, s)),
                     version),
       11);
  r->warning_ =
      text("Press Esc again to quit", hudart::WeightBold, theme.Warn, static_cast<double>(px(20, s)));

  // Without an event handler the menu is still drawn, but has neither hover nor keys. The handlers
  // hold r, which keeps the run alive after the caller drops it.
  if (ctx->Handler != nullptr) {
    r->bindings_.push_back(grevel::event::GlobalBind<grevel::event::EnterPayload>(
        *ctx->Handler, grevel::event::Enter, [r](grevel::event::EnterPayload) {
          auto m = grevel::mouse::LatestEvent();
          r->frame(m.X(), m.Y());
          return grevel::event::ResponseKeep;
        }));
    for (size_t i = 0; i < menuEntries.size(); i++) {
      r->bindings_.push_back(grevel::event::GlobalBind<grevel::key::Event>(
          *ctx->Handler, grevel::key::Down(menuEntries[i].key), [r, i](grevel::key::Event) {
            r->key(static_cast<int>(i));
            return grevel::event::ResponseKeep;
          }));
    }
  }
  r->waitBound();
  DrawBackground();
  for (auto& [rp, layer] : pending) (void)ctx->DrawStack->Draw(std::move(rp), {2, layer});
  for (const auto& b : r->buttons_) ui::DrawButton(ctx.get(), b);
  return r;
}

grevel::scene::Scene SceneDef() {
  grevel::scene::Scene s;
  // The run lives as long as the scene's handlers, which hold it.
  s.Start = [](std::shared_ptr<grevel::scene::Context> ctx) { (void)start(std::move(ctx), SystemClock()); };
  // Every way on names its scene; a scene change asked from outside comes back here.
  s.End = grevel::scene::GoTo("menu");
  return s;
}

}  // namespace corv::menu
