// The in-match HUD of the local player: the console along the bottom (minimap, selection panel,
// command card), the resource tab at the top right, the control-group strip, the notification
// feed, the objective banner, the idle-worker button, the Menu and help buttons, the one tooltip
// and the victory banner.
//
// The match scene makes one HUD per match inside a world read, hands it to the input handler as
// its click tester, and each frame, inside its world read, calls SetControlGroups, SetRail,
// SetArmed, SetCursor, Update and then SetIdleWorkers. Every piece lives on the screen stack as a
// panel or sprite that repaints only when its key changes; the draw loop sees nothing but their
// published frames.
//
// The HUD has no lock of its own: the match scene runs its frame, key and mouse handlers one at a
// time under the input handler's lock. Debug builds check that no two threads are ever inside the
// HUD at once. It only reads the world.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "grevel/render/drawstack.h"
#include "grevel/render/font.h"
#include "grevel/scene/scene.h"
#include "internal/domain/player/player.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/hud/icons.h"
#include "internal/engine/hud/layout.h"
#include "internal/engine/hud/minimap.h"
#include "internal/engine/hud/selview.h"
#include "internal/engine/hud/tooltip_text.h"
#include "internal/engine/hudart/glyph.h"
#include "internal/engine/hudart/theme.h"
#include "internal/engine/input/hit.h"
#include "internal/engine/terrainart/map.h"
#include "internal/engine/ui/rail.h"

namespace corv::hud {

using ImagePtr = std::shared_ptr<const Image>;

// The two buttons beside the resource tab.
enum TopButton : int {
  TopMenu = 0,
  TopHelp = 1,
};

// One control group as the strip shows it: its member count, and whether it is not empty and
// equals the current selection.
struct groupState {
  int count = 0;
  bool active = false;
  friend bool operator==(const groupState&, const groupState&) = default;
};

// One hoverable stat icon of the selection card: its rectangle in screen pixels (half-open) and
// its glyph.
struct statTip {
  Rect r;
  hudart::Glyph g = hudart::GlyphArmour;
  friend bool operator==(const statTip&, const statTip&) = default;
};

// ---- the resource tab -------------------------------------------------------------------------

// One sample of the income meter: the HUD's clock and the cumulative gains at that time.
struct incomeSample {
  double t = 0;
  int gainE = 0;
  int gainB = 0;
  friend bool operator==(const incomeSample&, const incomeSample&) = default;
};

// Income per minute measured over the last minute of frames (the HUD's clock, not game time).
struct incomeMeter {
  bool started = false;
  int lastE = 0;
  int lastB = 0;
  int gainE = 0;
  int gainB = 0;
  std::vector<incomeSample> hist;  // oldest first; never empty once started

  void sample(int energy, int biomass, double t);
};

// What the resource tab shows; key() is its repaint key and names all eight values.
struct resourceView {
  int energy = 0;
  int biomass = 0;
  int incomeE = 0;  // per minute
  int incomeB = 0;
  int supply = 0;
  int limit = 0;  // at most 200
  bool blocked = false;
  int clock = 0;  // whole seconds of game time

  std::string key() const;
  friend bool operator==(const resourceView&, const resourceView&) = default;
};

// Every field of the view but clock, which the caller sets.
resourceView readResources(const resource::PlayerResources& res, const incomeMeter& meter);

// The resource colours shared by the tab, the card, the tooltips and the salvage floats.
inline constexpr hudart::RGBA energyColour{120, 222, 255, 255};
inline constexpr hudart::RGBA biomassColour{150, 236, 104, 255};

// ---- the command card -------------------------------------------------------------------------

// The card panel's key: hover, armed and the research tag, then per slot what its button shows
// apart from costs and hotkeys.
std::string cardKey(std::span<const ui::RailAction> rail, int hover, int armed, const std::string& researchTag);

// Paints one empty slot of the card over the cell rectangle r.
void socket(Image& dst, const Rect& r, const hudart::Theme& t);

// ---- the feed ---------------------------------------------------------------------------------

// One entry of the notification feed.
struct Notification {
  std::string Body;
  int Repeats = 1;      // how many times the text came
  double Duration = 0;  // seconds left
  double MaxDur = 0;    // its full time: 8 when urgent, else 5
  friend bool operator==(const Notification&, const Notification&) = default;
};

// Whether the text carries one of the words that make a notice urgent, in any case.
bool urgentNotice(std::string_view text);

// ---- the minimap's marks ----------------------------------------------------------------------

// The camera box of at least 4 × 4: a dark outline around a two-pixel ring in c.
Image cameraBox(int w, int h, hudart::RGBA c);
// The twelve pictures of the ping's growing, fading ring, each size × size.
std::vector<ImagePtr> pingRings(int size, hudart::RGBA c);

// ---- shared painting --------------------------------------------------------------------------

// Blends the straight colour (r, g, b) at strength k × a / 255 over the pixel (x, y); nothing
// outside the picture.
void blendPx(Image& dst, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, double k);
// blendPx over the pixels x0 <= x < x1 of row y, with the same result pixel for pixel; a run of equal
// pixels (a cleared panel, a backdrop) is worked out once.
void blendRow(Image& dst, int x0, int x1, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, double k);
// The faction's emblem, size pixels square, painted once per faction and size and shared: draw it,
// never change it.
std::shared_ptr<const Image> emblemImage(int size, const hudart::Theme& t);

// ---- the HUD ----------------------------------------------------------------------------------

class HUD : public input::HUDHit, public input::selectionHit, public input::groupHit {
 public:
  // The camera's overscroll pads.
  struct Pads {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Pads&, const Pads&) = default;
  };

  // Inside a world read. The pieces go on stack 2 of the context's draw stack (the engine's
  // global one when the context has none); the window's bounds give the first layout.
  HUD(std::shared_ptr<grevel::scene::Context> ctx, const world::World& w, unit::Race race);
  ~HUD() override;
  HUD(const HUD&) = delete;
  HUD& operator=(const HUD&) = delete;

  // ---- per frame ----

  // Once per frame inside the world read: selected is the local player's selection (ascending),
  // (camX, camY) the view's top-left in world units, screenW × screenH the window's logical size
  // and dt the frame time in seconds.
  void Update(const world::World& w, const resource::PlayerResources& res, std::span<const uint64_t> selected,
              int camX, int camY, int screenW, int screenH, double dt);
  // A new interface scale relayouts at once; the current one changes nothing.
  void SetUIScale(double scale);

  // ---- setters: plain stores, shown at the next Update ----

  void SetLocalPlayer(int id);
  // The command card's slots and the selection they were built for.
  void SetRail(std::span<const ui::RailAction> actions, std::span<const uint64_t> ids);
  // The armed card slot; -1 for none.
  void SetArmed(int slot);
  // The mouse in screen pixels.
  void SetCursor(double x, double y);
  void SetObjective(const std::string& text);
  // A notice for the feed; a text already shown counts up instead.
  virtual void PushNotification(const std::string& text);
  void SetVictoryText(const std::string& text);
  void SetVictoryDetail(const std::string& text);
  // Rings on the minimap at world point (x, y) for 2.4 s.
  void Ping(double x, double y);
  // The idle-worker button with its count; called each frame after Update.
  void SetIdleWorkers(int count);
  // The control groups' counts and which one is the selection; called each frame before Update.
  void SetControlGroups(const player::Player& p);

  // ---- click tests and queries for the input handler and the camera ----

  // The command card's grid.
  input::RailRegion RailRegion() const;
  // The camera's overscroll: the world may be scrolled out from under the tab and the console.
  Pads Overscroll() const;
  bool ConsumesClick(double x, double y) override;
  bool IdleWorkersAt(double x, double y) override;
  // Both edges of the minimap count; a point beside a non-square map clamps to its edge.
  bool MinimapWorldAt(double x, double y, double& worldX, double& worldY) override;
  // The Menu button wins where both rectangles hold the point.
  std::pair<TopButton, bool> TopButtonAt(double x, double y);
  bool ControlGroupAt(double x, double y, int& group) override;
  bool SelectionUnitAt(double x, double y, uint64_t& unitID) override;

  // ---- read-only views for the scene, tests and benchmarks ----

  const hudLayout& Layout() const { return layout; }
  double UIScale() const { return uiScale; }
  int Frame() const { return frame; }
  const selView& Selection() const { return sel; }
  const std::vector<Notification>& Notifications() const { return notifications; }

 protected:
  // ---- the steps of Update and the pieces they paint, by the piece's own file ----
  // They are virtual so that a test can watch the order of the steps.

  // Whether a confirmed new window size was applied.
  bool resizeTo(int w, int h);
  // Paints the console and tab art for the layout and makes every piece repaint.
  void applyLayout();
  // The stat tooltip under the point.
  std::optional<tooltip> statTipAt(double x, double y) const;
  // Shows the one tooltip the cursor asks for, or hides the panel (step 11).
  void syncTooltip(int slot);

  // The selection panel.
  virtual void paintSelection(Image& dst, const selView& v);
  void queueRow(Image& dst, int x, int y, int w, const selView& v);
  void researchRow(Image& dst, int x, int y, int w, const selView& v);
  void slot(Image& dst, int x, int y, int size, const ImagePtr& icon);
  void bar(Image& dst, int x, int y, int w, int h, double frac, hudart::RGBA fill, hudart::RGBA border);
  void progress(Image& dst, int x, int y, int w, const std::string& label, double frac);
  int chips(Image& dst, int x, int y, std::span<const std::string> labels);
  void paintGroup(Image& dst, const selView& v);
  void groupTile(Image& dst, int x, int y, int size, uint64_t id, unit::UnitType typ, int hp, int maxHP);
  void paintOverview(Image& dst, const selView& v);

  // The resource tab, the command card and the tooltips.
  virtual void paintResources(Image& dst, const resourceView& v);
  virtual void paintCard(Image& dst, std::span<const ui::RailAction> rail, int hover, int armed);
  void paintButton(Image& dst, int x, int y, bool hovered, bool armed, const ui::RailAction& a);
  ImagePtr dimmed(const ImagePtr& icon);
  tooltip tooltipFor(const ui::RailAction& a);
  struct tipSize {
    int w = 0;
    int h = 0;
    std::vector<std::vector<std::string>> wrapped;  // one list of lines per entry of lines
  };
  virtual tipSize tooltipSize(const tooltip& t);
  virtual void paintTooltip(Image& dst, const std::vector<std::vector<std::string>>& wrapped, const tooltip& t);
  ImagePtr tooltipFrame(int w, int h);

  // The feed, the objective and the victory banner.
  virtual void syncFeed(double dt);
  hudart::RGBA feedColour(std::string_view text) const;
  virtual void syncObjective(const std::string& prompt);
  void placeVictory();

  // The minimap, the portrait, the buttons and the control groups.
  virtual void syncMinimap(const world::World& w, int camX, int camY, int screenW, int screenH, double dt);
  virtual void syncPortrait();
  virtual void syncTopButtons();
  virtual void syncGroups();

  // ---- state ----

  std::array<groupState, 10> groups{};
  std::unique_ptr<draw::panel> groupsP;
  std::shared_ptr<grevel::scene::Context> ctx;
  std::shared_ptr<grevel::render::DrawStack> stack;  // ctx's draw stack, or the engine's global one
  hudLayout layout;
  int worldW = 0;
  int worldH = 0;
  terrainart::Map terrain;
  unit::Race race = unit::Race::Rivuziva;
  hudart::Theme theme;
  int localID = 0;
  hud::icons icons;
  std::map<ImagePtr, ImagePtr> dimCache;               // icon picture → its dimmed copy
  std::map<std::pair<int, int>, ImagePtr> tipFrames;  // (width, height) → framed background
  std::shared_ptr<draw::swapSprite> console;
  std::shared_ptr<draw::swapSprite> tab;
  int pendingW = 0;
  int pendingH = 0;
  int pendingFrames = 0;
  std::unique_ptr<draw::panel> cardP;
  std::unique_ptr<draw::panel> selP;
  std::unique_ptr<draw::panel> resP;
  std::unique_ptr<draw::panel> tipP;
  std::unique_ptr<draw::panel> mmP;
  std::unique_ptr<draw::panel> objP;
  std::unique_ptr<draw::panel> notifyP;
  std::unique_ptr<draw::panel> idleP;
  std::unique_ptr<draw::panel> topP;
  std::shared_ptr<draw::swapSprite> portrait;
  std::shared_ptr<draw::swapSprite> camBox;
  std::shared_ptr<draw::swapSprite> ping;
  int camW = 0;
  int camH = 0;
  std::vector<ImagePtr> pingFrames;  // empty until needed
  double pingX = 0;
  double pingY = 0;
  double pingLeft = 0;
  minimapArt mmArt;
  int mmArtSize = 0;
  int frame = 0;
  double clock = 0;
  std::vector<ui::RailAction> rail;
  std::vector<uint64_t> railSel;
  int armed = -1;
  double curX = 0;
  double curY = 0;
  std::optional<resource::PlayerResources> bank;  // this frame's copy; none before the first Update
  incomeMeter income;
  selView sel;
  std::string selKey;
  int selPainted = 0;
  std::vector<uint64_t> selIDs;
  std::string portraitKey;
  std::vector<ImagePtr> portraitImgs;
  std::string objective;
  std::vector<Notification> notifications;
  int idleCount = -1;
  bool wasBlocked = false;
  std::shared_ptr<grevel::render::Text> victoryText;
  std::shared_ptr<grevel::render::Text> victoryDetail;
  std::shared_ptr<grevel::render::Font> victoryFont;
  std::shared_ptr<grevel::render::Font> victoryDetailFont;
  std::shared_ptr<grevel::render::Renderable> victoryVeil;  // none while no banner shows
  double victoryScale = 0;
  double uiScale = 1;
  std::vector<statTip> statTips;

 private:
  // Debug builds: the thread inside the HUD, so that overlapping calls from two threads stop the
  // program; a nested call on the same thread (a click test inside Update) is fine.
  class entry;
  mutable std::atomic<std::thread::id> inside_{};
};

// A HUD for the local player of race, made inside a world read.
std::shared_ptr<HUD> NewHUD(std::shared_ptr<grevel::scene::Context> ctx, const world::World& w, unit::Race race);

// The text of one of the stat glyphs the selection card records (armour, damage, range, speed);
// no title for any other glyph.
tooltip statTooltip(hudart::Glyph g);

// The text form of a tooltip record for panel keys: every field, so any change repaints.
std::string tipText(const tooltip& t);

}  // namespace corv::hud
