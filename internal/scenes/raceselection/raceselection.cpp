/*
 * Runs the match set-up screen. newSetup reads the earlier choices from handover into a setup,
 * start builds the sprites and buttons around it, and input from then on goes through run: a
 * public method takes mu_, calls a method ending in Locked to change the model, and updates only
 * the pictures or labels concerned. Starting a match commits the model to handover before the
 * scene changes, while going back skips the commit. start holds mu_ during the whole build, so
 * early input waits until there is something to act on.
 */
#include "internal/scenes/raceselection/raceselection.h"

#include <fmt/format.h>

#include <cmath>

#include "grevel/key/events.h"
#include "grevel/mouse/event.h"
#include "grevel/render/drawstack.h"
#include "internal/ai/difficulty.h"
#include "internal/engine/audio/audio.h"
#include "internal/scenes/menu/menu.h"

namespace corv::raceselection {

namespace gr = grevel::render;

namespace {

// Gives -1 for a race without a card; newSetup turns that into the first card.
int indexOfRace(unit::Race r) {
  for (size_t i = 0; i < factions.size(); i++) {
    if (factions[i].race == r) return static_cast<int>(i);
  }
  return -1;
}

int indexOfDifficulty(ai::Difficulty d) {
  for (size_t i = 0; i < ai::DifficultyOrder.size(); i++) {
    if (ai::DifficultyOrder[i] == d) return static_cast<int>(i);
  }
  return -1;
}

// Moves the pixels into a shared, read-only image, so the card table and a sprite can hold the
// same picture without a copy.
std::shared_ptr<const gr::Image> share(gr::Image img) {
  return std::make_shared<const gr::Image>(std::move(img));
}

}  // namespace

// The % of C++ keeps the sign of its left side, so n is added and taken off again: wrap(-1, 3)
// goes -1, 2, 2. n must not be zero.
int wrap(int v, int n) { return ((v % n) + n) % n; }

// Indexed by the same number as ai::DifficultyOrder, so both must keep the same order.
const std::array<const char*, 3> difficultyBlurbs = {
    "Slow to react, small bases, never rushes or researches.",
    "Expands, researches and may rush. The standard opponent.",
    "Reacts fast, rushes and raids, and focuses fire.",
};

const factionInfo& setup::chosen() const { return factions[static_cast<size_t>(wrap(faction, 3))]; }

// Needs at least one map, because the wrap divides by their number; newSetup makes sure of that.
const mapgen::Info& setup::chosenMap() const {
  return maps[static_cast<size_t>(wrap(mapIdx, static_cast<int>(maps.size())))];
}

ai::Difficulty setup::difficulty() const { return ai::DifficultyOrder[static_cast<size_t>(wrap(diff, 3))]; }

std::string setup::heading() const {
  switch (m) {
    case modeTutorial:
      return "Tutorial  \u00b7  step-by-step prompts  \u00b7  destroy every enemy structure to win";
    case modeSandbox:
      return "Sandbox  \u00b7  your base alone, no enemies";
    default:
      return "Skirmish  \u00b7  you against the AI  \u00b7  destroy every enemy structure to win";
  }
}

std::string setup::mapLabel() const { return chosenMap().Name; }

std::string setup::mapBlurb() const {
  int p = chosenMap().Players;
  // The sandbox comes first because it has no bots, whatever the size of the map. Otherwise a map
  // for 4 reads "4-player free-for-all against 3 bots."
  if (m == modeSandbox) return fmt::format("{}-player map. You build alone.", p);
  if (p == 2) return "1 v 1 against one bot.";
  return fmt::format("{}-player free-for-all against {} bots.", p, p - 1);
}

std::string setup::opponentLabel() const { return std::string(ai::String(difficulty())) + " bot"; }

std::string setup::opponentBlurb() const { return difficultyBlurbs[static_cast<size_t>(wrap(diff, 3))]; }

void setup::stepFaction(int d) { faction = wrap(faction + d, 3); }

void setup::stepMap(int d) { mapIdx = wrap(mapIdx + d, static_cast<int>(maps.size())); }

// Unlike faction and map, the difficulty goes to handover at once, so it is kept even when the
// player leaves with Back.
void setup::stepDifficulty(int d) {
  diff = wrap(diff + d, 3);
  handover::SetBotDifficulty(difficulty());
}

void setup::commit() const {
  handover::SetPlayerRace(chosen().race);
  handover::SetMapName(chosenMap().Name);
  handover::SetBotDifficulty(difficulty());
  // The mode overrides the map's own number of players. The 1 written for a sandbox is also what
  // newSetup recognises the mode by when the screen opens again.
  int players = chosenMap().Players;
  if (m == modeTutorial) players = 2;
  if (m == modeSandbox) players = 1;
  handover::SetPlayerCount(players);
}

setup newSetup() {
  setup s;
  // The player count is tested before the tutorial flag, so a count of 1 means sandbox even while
  // the flag is set.
  if (handover::PlayerCount() == 1) {
    s.m = modeSandbox;
  } else if (handover::TutorialMode()) {
    s.m = modeTutorial;
  } else {
    s.m = modeSkirmish;
  }
  // An unknown race gives -1, which max turns into the first faction.
  s.faction = std::max(0, indexOfRace(handover::PlayerRace()));
  for (const mapgen::Info& i : mapgen::Catalogue()) {
    // The tutorial offers only maps for two, in line with the player count commit writes for it.
    if (s.m != modeTutorial || i.Players == 2) s.maps.push_back(i);
  }
  // The catalogue is fixed and never empty; a stand-in keeps the steps' division safe all the same.
  if (s.maps.empty()) s.maps.push_back({"Capillary Crossing", 2});
  std::string name = handover::MapName();
  for (size_t i = 0; i < s.maps.size(); i++) {
    // Maps are matched by name because the tutorial's filter can shift their positions. If the
    // name is not in the list, mapIdx keeps its initial value.
    if (s.maps[i].Name == name) {
      s.mapIdx = static_cast<int>(i);
      break;
    }
  }
  s.diff = std::max(0, indexOfDifficulty(handover::BotDifficulty()));
  // This comes last so that the tutorial's fixed faction and easy bot replace whatever was read
  // from handover.
  if (s.m == modeTutorial) {
    s.faction = std::max(0, indexOfRace(unit::Race::RirudiViruzezo));
    s.diff = indexOfDifficulty(ai::DifficultyEasy);
    handover::SetBotDifficulty(ai::DifficultyEasy);
  }
  return s;
}

std::string keyLine(bool hasOpponent) {
  std::string s = "\u2190  \u2192  or  1 2 3   faction        M   map        ";
  if (hasOpponent) s += "D   opponent        ";
  return s + "Enter   start        Esc   back";
}

double layout::px(double v) const { return std::round(v * scale); }

// At half scale a size of 15 rounds to 8 and is raised to 11, while a size below 11 is never made
// larger than asked.
double layout::font(double v) const { return std::max(px(v), std::min(v, 11.0)); }

std::pair<double, double> layout::at(double x, double y) const { return {offX + px(x), offY + px(y)}; }

// The design area is 1920 × 1080, scaled by the tighter side and centred. A 2560 × 1080 window
// keeps scale 1 and gets 320 pixels on the left and right. A size below 1 leaves the default W and
// H in use.
layout layoutFor(int64_t w, int64_t h) {
  layout l;
  if (w >= 1 && h >= 1) {
    l.W = w;
    l.H = h;
  }
  l.scale = std::min(static_cast<double>(l.W) / 1920.0, static_cast<double>(l.H) / 1080.0);
  l.offX = (static_cast<double>(l.W) - l.px(1920)) * 0.5;
  l.offY = (static_cast<double>(l.H) - l.px(1080)) * 0.5;
  return l;
}

std::array<std::array<std::shared_ptr<const gr::Image>, 3>, 3> paintCards(double s) {
  std::array<std::array<std::shared_ptr<const gr::Image>, 3>, 3> out;
  const int w = cardPx(540, s), h = cardPx(580, s);
  // This order is the meaning of the state numbers 0, 1 and 2 in refreshCardsLocked.
  const hudart::CellState states[3] = {hudart::CellNormal, hudart::CellHover, hudart::CellActive};
  for (size_t f = 0; f < factions.size(); f++) {
    for (size_t st = 0; st < 3; st++) out[f][st] = share(paintCard(w, h, states[st], s, factions[f]));
  }
  return out;
}

// ---- the run ----------------------------------------------------------------------------------

void run::refreshCardsLocked() {
  for (int i = 0; i < 3; i++) {
    card& c = cards_[static_cast<size_t>(i)];
    // Chosen wins over hovered, so the chosen card does not change under the pointer. The caller
    // holds mu_.
    int state = i == model_.faction ? 2 : i == hovered_ ? 1 : 0;
    // Runs on each frame, so a sprite gets a new picture only when its state has changed.
    if (state == c.shownState) continue;
    c.shownState = state;
    c.sp->SetRGBA(c.imgs[static_cast<size_t>(state)]);
  }
}

// Compares window pixels, since the card positions already include scale and offset. Edges count
// as inside. The cards are 540 wide at steps of 576, so they do not overlap. The caller holds mu_,
// which guards the build of these positions.
int run::cardAt(double x, double y) const {
  int found = -1;
  const double w = lay_.px(540), h = lay_.px(580);
  for (int i = 0; i < 3; i++) {
    const card& c = cards_[static_cast<size_t>(i)];
    if (c.x <= x && x <= c.x + w && c.y <= y && y <= c.y + h) found = i;
  }
  return found;
}

void run::selectLocked(int i) {
  if (i < 0 || i >= 3) return;
  // Choosing the current faction again is silent, and an index outside the three cards has already
  // been ignored.
  if (i != model_.faction) audio::PlaySFX(audio::SFXClick);
  model_.faction = i;
  refreshCardsLocked();
}

void run::press(double x, double y, int button) {
  if (button != grevel::mouse::ButtonLeft) return;
  std::scoped_lock l(mu_);
  const double w = lay_.px(540), h = lay_.px(580);
  for (int i = 0; i < 3; i++) {
    const card& c = cards_[static_cast<size_t>(i)];
    if (c.x <= x && x <= c.x + w && c.y <= y && y <= c.y + h) selectLocked(i);
  }
}

// The pointer is checked again on each frame, so leaving a card clears its hover without an event
// of its own.
void run::frame(double x, double y) {
  std::scoped_lock l(mu_);
  hovered_ = cardAt(x, y);
  refreshCardsLocked();
}

void run::selectFaction(int i) {
  std::scoped_lock l(mu_);
  selectLocked(i);
}

// Text is drawn into a new image, which the callers put into the existing sprite, so the line
// keeps its place on the screen.
std::shared_ptr<const gr::Image> run::blurbImage(const std::string& s) const {
  return share(ui::TextImage(s, hudart::WeightMedium, theme_.Text, lay_.font(17)));
}

void run::mapStepLocked(int d) {
  audio::PlaySFX(audio::SFXClick);
  model_.stepMap(d);
  if (mapValue_ != nullptr) mapValue_->SetLabel(model_.mapLabel());
  if (mapBlurb_ != nullptr) mapBlurb_->SetRGBA(blurbImage(model_.mapBlurb()));
}

void run::difficultyStepLocked(int d) {
  // The D key is bound in each mode, so without an opponent the step ends here, before the click
  // sounds.
  if (!model_.hasOpponent()) return;
  audio::PlaySFX(audio::SFXClick);
  model_.stepDifficulty(d);
  if (oppValue_ != nullptr) oppValue_->SetLabel(model_.opponentLabel());
  if (oppBlurb_ != nullptr) oppBlurb_->SetRGBA(blurbImage(model_.opponentBlurb()));
}

// Takes the lock and passes on. The picker buttons reach this method and difficultyStep through
// member pointers, so both need the same signature.
void run::mapStep(int d) {
  std::scoped_lock l(mu_);
  mapStepLocked(d);
}

void run::difficultyStep(int d) {
  std::scoped_lock l(mu_);
  difficultyStepLocked(d);
}

void run::leave(const std::string& scene) {
  if (ctx_ != nullptr && ctx_->Window != nullptr) ctx_->Window->GoToScene(scene);
}

void run::startMatch() {
  std::scoped_lock l(mu_);
  audio::PlaySFX(audio::SFXClick);
  // The choices must be in handover before the scene changes, so that the next scene can find them
  // there.
  model_.commit();
  leave("game");
}

// Leaves without commit, so a changed faction or map is dropped.
void run::back() {
  std::scoped_lock l(mu_);
  audio::PlaySFX(audio::SFXClick);
  leave("menu");
}

// The codes are USB HID key usages: 80 and 79 are left and right, 30 to 32 the digits 1 to 3, 16
// is M, 7 is D, 40 Enter and 41 Escape. The lock is taken inside the arrow case only, because the
// other cases call methods that lock for themselves.
void run::key(uint32_t code) {
  switch (code) {
    case 80:
    case 79: {
      std::scoped_lock l(mu_);
      audio::PlaySFX(audio::SFXClick);
      model_.stepFaction(code == 80 ? -1 : +1);
      refreshCardsLocked();
      break;
    }
    case 30:
    case 31:
    case 32:
      // Code 30 is the digit 1 and picks card 0.
      selectFaction(static_cast<int>(code) - 30);
      break;
    case 16:
      mapStep(+1);
      break;
    case 7:
      difficultyStep(+1);
      break;
    case 40:
      startMatch();
      break;
    case 41:
      back();
      break;
    default:
      break;
  }
}

// Returns a copy, so the caller can read it after the lock is released.
setup run::model() const {
  std::scoped_lock l(mu_);
  return model_;
}

int run::hovered() const {
  std::scoped_lock l(mu_);
  return hovered_;
}

std::array<int, 3> run::shownStates() const {
  std::scoped_lock l(mu_);
  return {cards_[0].shownState, cards_[1].shownState, cards_[2].shownState};
}

std::shared_ptr<const gr::Image> run::cardImage(int i) const {
  return cards_.at(static_cast<size_t>(i)).sp->GetRGBA();
}

// States are numbered as in paintCards, and at() throws for a card or state out of range.
std::shared_ptr<const gr::Image> run::cardPicture(int i, int state) const {
  return cards_.at(static_cast<size_t>(i)).imgs.at(static_cast<size_t>(state));
}

std::string run::mapValue() const {
  std::scoped_lock l(mu_);
  return mapValue_->Label;
}

std::string run::opponentValue() const {
  std::scoped_lock l(mu_);
  // There is no opponent picker in a set-up without an opponent, and the label is then empty.
  return oppValue_ != nullptr ? oppValue_->Label : "";
}

void run::waitBound() const {
  for (const auto& b : bindings_) b.Bound.Wait();
}

// Builds the screen in a fixed order: bind the input, draw the background, read the model, set the
// theme and layout, make sprites and buttons, release the lock, wait for the bindings, then draw.
std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx) {
  auto r = std::make_shared<run>();
  r->ctx_ = ctx;
  // The handlers are bound first, so that no key pressed while the cards paint is lost; each
  // waits for this lock, held until the screen is built.
  std::unique_lock building(r->mu_);
  std::vector<grevel::event::Binding> early;
  if (ctx->Handler != nullptr) {
    auto& h = *ctx->Handler;
    // The handlers hold the run: it lives as long as they stay bound.
    early.push_back(grevel::event::GlobalBind<grevel::mouse::EventPtr>(
        h, grevel::mouse::Press, [r](grevel::mouse::EventPtr e) {
          if (e != nullptr) r->press(e->X(), e->Y(), e->Button);
          return grevel::event::ResponseKeep;
        }));
    early.push_back(grevel::event::GlobalBind<grevel::event::EnterPayload>(
        h, grevel::event::Enter, [r](grevel::event::EnterPayload) {
          // The frame event carries no pointer position, so the latest mouse event supplies it.
          auto m = grevel::mouse::LatestEvent();
          r->frame(m.X(), m.Y());
          return grevel::event::ResponseKeep;
        }));
    for (uint32_t code : {80u, 79u, 30u, 31u, 32u, 16u, 7u, 40u, 41u}) {
      early.push_back(grevel::event::GlobalBind<grevel::key::Event>(h, grevel::key::Down(code),
                                                                    [r, code](grevel::key::Event) {
                                                                      r->key(code);
                                                                      return grevel::event::ResponseKeep;
                                                                    }));
    }
  }

  // The background at once: the cards take a moment to paint on a first visit.
  menu::DrawBackground();
  r->model_ = newSetup();
  // The theme has to be set before it is read on the next line. It follows the faction chosen on
  // entry; picking another card later leaves the screen's colours as they are.
  ui::SetTheme(r->model_.chosen().race);
  r->theme_ = ui::Theme();
  const hudart::Theme& theme = r->theme_;
  // These values are used when there is no window to ask.
  int64_t W = 1920, H = 1080;
  if (ctx->Window != nullptr) {
    auto b = ctx->Window->Bounds();
    W = b.X();
    H = b.Y();
  }
  r->lay_ = layoutFor(W, H);
  const layout& lay = r->lay_;

  // Everything is made first and shown once the handlers are bound, so the screen always
  // answers its keys.
  std::vector<std::pair<gr::RenderablePtr, int64_t>> pending;
  // Takes its position in layout units but its size already scaled. The sprite is returned so that
  // the pickers can change their text later.
  auto text = [&](double x, double y, std::string_view t, hudart::Weight w, hudart::RGBA c, double size) {
    auto [sx, sy] = lay.at(x, y);
    auto sp = gr::NewSprite(sx, sy, share(ui::TextImage(t, w, c, size)));
    pending.emplace_back(sp, 11);
    return sp;
  };
  // Covers the whole window and not just the centred layout, at a layer below text and cards.
  auto veil = gr::NewColorBoxM(static_cast<int>(lay.W), static_cast<int>(lay.H), gr::Color{3, 4, 6, 170});
  veil->SetPos(0, 0);
  pending.emplace_back(veil, 0);
  text(114, 46, "Choose your faction", hudart::WeightBold, theme.Value, lay.font(46));
  text(116, 108, r->model_.heading(), hudart::WeightMedium, theme.Text, lay.font(20));

  auto pictures = paintCards(lay.scale);
  for (size_t i = 0; i < 3; i++) {
    // The cards stand at x = 114, 690 and 1266. The last ends at 1806, which leaves the same
    // margin of 114 on the right.
    auto [x, y] = lay.at(114 + 576 * static_cast<double>(i), 150);
    run::card& c = r->cards_[i];
    c.x = x;
    c.y = y;
    c.imgs = pictures[i];
    c.sp = gr::NewSprite(x, y, c.imgs[0]);
    // -1 equals no real state, so the first refresh sets the picture of each card, including the
    // chosen one.
    c.shownState = -1;
    pending.emplace_back(c.sp, 11);
  }
  r->hovered_ = -1;
  r->refreshCardsLocked();

  // Takes window pixels, unlike text, and collects the buttons so that they can be bound and drawn
  // together at the end.
  auto button = [&](double x, double y, double w, double h, std::string label, double size,
                    std::function<void()> click) {
    auto b = std::make_shared<ui::Button>();
    b->X = x;
    b->Y = y;
    b->W = w;
    b->H = h;
    b->Label = std::move(label);
    b->TextSize = size;
    b->OnClick = std::move(click);
    r->buttons_.push_back(b);
    return b;
  };
  // The run owns the buttons and they own their callbacks, so a strong pointer in a callback would
  // form a cycle and keep the run alive for good.
  std::weak_ptr<run> weak = r;
  auto act = [weak](void (run::*f)(int), int d) {
    return [weak, f, d] {
      if (auto rr = weak.lock()) ((*rr).*f)(d);
    };
  };
  // A picker whose label stands at the layout point (x, y).
  auto picker = [&](double x, double y, const std::string& label, const std::string& value,
                    const std::string& blurb, void (run::*step)(int), std::shared_ptr<ui::Button>& valueOut,
                    std::shared_ptr<gr::Sprite>& blurbOut) {
    text(x, y, label, hudart::WeightBold, theme.Accent, lay.font(15));
    auto [rx, ry] = lay.at(x, y + 26);
    const double s = lay.px(58), v = lay.px(420), size = lay.font(22);
    button(rx, ry, s, s, "<", size, act(step, -1));
    // The value in the middle steps forward as well, like the ">" button. With its gaps the row is
    // 58 + 8 + 420 + 8 + 58 = 552 wide, so the first picker ends at 666, before the second at 700.
    valueOut = button(rx + s + lay.px(8), ry, v, s, value, size, act(step, +1));
    button(rx + s + v + lay.px(16), ry, s, s, ">", size, act(step, +1));
    blurbOut = text(x, y + 96, blurb, hudart::WeightMedium, theme.Text, lay.font(17));
  };
  picker(114, 764, "MAP   [M]", r->model_.mapLabel(), r->model_.mapBlurb(), &run::mapStep, r->mapValue_,
         r->mapBlurb_);
  // Without an opponent oppValue_ and oppBlurb_ stay null, which is why the methods that use them
  // check first.
  if (r->model_.hasOpponent()) {
    picker(700, 764, "OPPONENT   [D]", r->model_.opponentLabel(), r->model_.opponentBlurb(),
           &run::difficultyStep, r->oppValue_, r->oppBlurb_);
  }
  {
    // 1406 + 400 = 1806, in line with the right edge of the third card.
    auto [x, y] = lay.at(1406, 776);
    r->start_ = button(x, y, lay.px(400), lay.px(84), "Start match", lay.font(26), [weak] {
      if (auto rr = weak.lock()) rr->startMatch();
    });
    r->start_->Hint = "Enter";
    r->start_->Primary = true;
  }
  {
    auto [x, y] = lay.at(1406, 876);
    r->back_ = button(x, y, lay.px(400), lay.px(58), "Back", lay.font(22), [weak] {
      if (auto rr = weak.lock()) rr->back();
    });
    r->back_->Hint = "Esc";
  }
  r->bindings_ = ui::BindClicks(*ctx, r->buttons_);
  // The early bindings are added after the assignment above, which would otherwise replace them;
  // from here waitBound covers both kinds.
  r->bindings_.insert(r->bindings_.end(), early.begin(), early.end());
  text(114, 1010, keyLine(r->model_.hasOpponent()), hudart::WeightMedium, theme.Muted, lay.font(16));

  // Handlers that fired during the build can go on from here, with the model, cards and buttons in
  // place.
  building.unlock();
  r->waitBound();
  for (auto& [rp, layer] : pending) (void)ctx->DrawStack->Draw(std::move(rp), {2, layer});
  for (const auto& b : r->buttons_) ui::DrawButton(ctx.get(), b);
  return r;
}

grevel::scene::Scene SceneDef() {
  grevel::scene::Scene s;
  // The returned run can be dropped because the bound handlers hold it.
  s.Start = [](std::shared_ptr<grevel::scene::Context> ctx) { (void)start(std::move(ctx)); };
  // Every way on names its scene; an end asked from outside starts the screen afresh.
  s.End = grevel::scene::GoTo("race_selection");
  return s;
}

}  // namespace corv::raceselection
