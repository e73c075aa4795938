// The ground of a match: the world cut into 512 × 512 chunks painted on background tasks,
// nearest to the camera first, each put on stack 0 as an opaque sprite once finished; and the
// creep overlays of those chunks with the ambient creep effects (creep.cpp).
//
// Threads: DrawTerrain, Cull and SyncCreep run on the logic side. Two background painters (on the
// background pool) and waves of rush painters (all but three processors, at least one, on the
// engine's pool) run while chunks are missing; one repaint task is posted per chunk whose creep
// changed, on the background pool, and takes the oldest repaint queued. Every task holds shared
// ownership of the renderer, so one that ends after its scene touches nothing freed. Once the scene
// has ended or the background pool ends (as the program exits), a background task stops within a
// few rows of its chunk or repaint and drops the picture.
// The background pool may get no processor at all on a busy machine, so nothing waits for its
// tasks: waitUntil does their work on the waiting thread, and Cull hands a chunk of the view that a
// starved background painter holds to the rush wave (see terrain.cpp).
// mu guards pieces, pending, want, rushing, the repaint queue and the background tasks' tickets;
// a finished chunk is added to stack 0, and a repainted one shown, with mu held (the stack's own
// lock is taken inside).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "grevel/render/drawstack.h"
#include "grevel/scene/scene.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/fx/effects.h"
#include "internal/engine/renderer/clock.h"
#include "internal/engine/terrainart/creep.h"
#include "internal/engine/terrainart/map.h"

namespace corv::renderer {

using Image = grevel::render::Image;

inline constexpr int kChunk = 512;  // chunk side in world pixels

// A rectangle of world pixels, maximum corner excluded.
struct WorldRect {
  int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  bool Empty() const { return MinX >= MaxX || MinY >= MaxY; }
  friend bool operator==(const WorldRect&, const WorldRect&) = default;
};

// The terrain map description of a world: its size and seed, walls from every blocker disc (always
// present, possibly empty) and plateaus from the outlines when the world has any. The description
// holds its own copies, so painters never read the world.
terrainart::Map TerrainMap(const world::World& w);

// Paints the plain picture of the chunk at (x, y) of size w × h; the seam tests replace.
using ChunkPainter = std::function<Image(const terrainart::Map& m, int x, int y, int w, int h)>;
// Paints power, tissue and silk discs (in that order) onto a copy of a chunk's plain picture
// whose pixel (0, 0) shows world point (ox, oy).
using OverlayPainter =
    std::function<void(Image& dst, int ox, int oy, const std::vector<terrainart::SilkDisc>& power,
                       const std::vector<terrainart::SilkDisc>& tissue,
                       const std::vector<terrainart::SilkDisc>& silk, int64_t seed)>;

// The painters the game uses.
Image paintChunk(const terrainart::Map& m, int x, int y, int w, int h);
void paintOverlay(Image& dst, int ox, int oy, const std::vector<terrainart::SilkDisc>& power,
                  const std::vector<terrainart::SilkDisc>& tissue,
                  const std::vector<terrainart::SilkDisc>& silk, int64_t seed);

struct terrainPiece {
  int x = 0, y = 0;
  std::shared_ptr<draw::opaqueSprite> sprite;
  bool drawn = false;
  // The plain picture, kept from the first creep repaint on; null while no creep touched it.
  draw::ImagePtr base;
  std::string silkKey;            // creep key of the overlay shown or being painted
  std::atomic<bool> busy{false};  // a repaint is queued or under way
};
using piecePtr = std::shared_ptr<terrainPiece>;

// Seams for tests and benchmarks; empty members take the game's own.
struct TerrainOptions {
  ChunkPainter painter;
  OverlayPainter overlay;
  int processors = 0;  // logical processors the rush waves assume; 0 asks the pool
  Clock now;
  std::chrono::milliseconds takeOver{200};  // see TerrainRenderer::takeOver
};

class TerrainRenderer : public std::enable_shared_from_this<TerrainRenderer> {
 public:
  std::mutex mu;
  std::vector<piecePtr> pieces;  // in the order they were finished
  int64_t seed = 0;
  std::shared_ptr<fx::Effects> fx;  // null: no creep effects
  std::array<int, 4> view{};        // x, y, w, h of the last Cull
  double lastCrep = 0;
  bool hasLastCrep = false;
  std::shared_ptr<grevel::scene::Context> ctx;
  std::shared_ptr<const terrainart::Map> art;
  std::vector<std::array<int, 2>> pending;  // chunk origins not yet painted
  WorldRect want;
  int rushing = 0;
  std::vector<terrainart::SilkDisc> creepScratch;
  std::vector<int> creepKindScratch;
  std::string creepKey;

  ChunkPainter painter;
  OverlayPainter overlay;
  int processors = 1;
  Clock now;
  int waves = 0;  // rush waves started, for tests

  // Per frame: the viewport's top-left and the screen size in world pixels. A chunk of the view
  // that a background painter has held for takeOver with less than half a processor is painted
  // again by the rush wave.
  void Cull(int x, int y, int w, int h);
  // Per frame, inside the world read, with copies of the world's creep discs and power fields.
  void SyncCreep(const std::vector<world::Creep>& creep, const std::vector<world::PowerField>& power);
  // The ambient effects of one frame of dt seconds.
  void creepFX(const std::vector<world::Creep>& creep, const std::vector<world::PowerField>& power,
               double dt);

  // Waits until pred holds with mu held; woken whenever a chunk is added or a task ends. For
  // tests and benchmarks. While pred is false the waiting thread does the background tasks' work
  // itself: queued repaints, what a starved background task holds (see takeOver), and missing
  // chunks; once the scene has ended it waits for no background task.
  void waitUntil(const std::function<bool()>& pred);
  // Painter and repaint tasks the renderer still waits for: every rush painter until it ends, every
  // background task until it ends or a waiter takes its work over.
  int tasksRunning() const { return tasks_.load(); }
  // How long a background task may hold a chunk or a repaint, with less than half a processor
  // meanwhile, before a waiter does it again itself (or, for a chunk of the view, the rush wave).
  std::chrono::milliseconds takeOver{200};

  // Starts painting (DrawTerrain's steps after the description): the pending list, the first
  // want around (x, y), the rush wave and the two background painters.
  void start(double x, double y);

 private:
  // A repaint of one chunk's creep overlay.
  struct repaintJob {
    piecePtr piece;
    std::vector<terrainart::SilkDisc> power, tissue, silk;
  };
  using repaintPtr = std::shared_ptr<repaintJob>;
  // A background task's claim on the renderer (under mu): what it holds, since when, and how much
  // processor time its thread had then. A waiter that takes the task's work over retires its
  // ticket; the task then publishes nothing more and leaves the count alone.
  struct ticket {
    bool chunk = false;  // holds the chunk at (x, y)
    int x = 0, y = 0;
    repaintPtr job;  // holds this repaint
    // The chunk it is painting was handed to the rush wave (Cull): no longer held, and its picture
    // is kept only if the chunk is still pending when it is done.
    bool handedOver = false;
    std::chrono::steady_clock::time_point since;
    int clock = 0;       // the holder's processor-time clock (Linux)
    int64_t cpuAt = -1;  // its reading in nanoseconds when it took what it holds; -1 unknown
    bool retired = false;
  };
  using ticketPtr = std::shared_ptr<ticket>;

  bool ended() const;
  void rushLocked();
  void handOverLocked();
  void spawnPainter(bool rush);
  void paint(bool rush, const ticketPtr& t);
  piecePtr paintPiece(int x, int y) const;
  void addLocked(const piecePtr& p);
  void add(const piecePtr& p);
  void taskEnded();
  void repaint(const ticketPtr& t);
  std::optional<draw::ImagePtr> repainted(const repaintJob& job) const;
  static void showLocked(const repaintJob& job, const std::optional<draw::ImagePtr>& pic);
  // The calling thread's processor-time clock and its reading, taken outside mu: a system call
  // under mu would let a background thread be put off its processor holding it.
  struct cpuMark {
    int clock = 0;
    int64_t at = -1;
  };
  static cpuMark markThread();
  // Takes mu, trying for a while before sleeping on it (grevel::task::LockBesideBackground).
  void lockMu();
  ticketPtr newTicketLocked();
  static void holdLocked(ticket& t, const cpuMark& m);
  bool starvedLocked(const ticket& t, std::chrono::steady_clock::time_point now) const;
  void endTicketLocked(const ticketPtr& t);
  bool helpLocked(std::unique_lock<std::mutex>& lk);
  std::shared_ptr<grevel::render::DrawStack> stack() const;

  std::condition_variable cv_;
  std::atomic<int> tasks_{0};
  std::vector<ticketPtr> tickets_;   // background tasks not ended and not retired
  std::deque<repaintPtr> repaints_;  // repaints no task has taken yet
  // The scene's stop token, copied once by start: the painters watch their own copy and never read
  // the scene's context, whose fields its owner may still be setting.
  grevel::task::Context stop_ = grevel::task::Context::Background();
};

// Builds the renderer of a world (inside the caller's world read) with its first view centred on
// (x, y), and starts painting.
std::shared_ptr<TerrainRenderer> DrawTerrain(const std::shared_ptr<grevel::scene::Context>& ctx,
                                             const world::World& w, double x, double y,
                                             TerrainOptions opts = {});
// The same over a map description (the editor's and the benchmarks' entry).
std::shared_ptr<TerrainRenderer> DrawTerrainMap(const std::shared_ptr<grevel::scene::Context>& ctx,
                                                terrainart::Map art, double x, double y,
                                                TerrainOptions opts = {});

// The larger side of the context's window; 1920 without a context or a window.
int viewW(const std::shared_ptr<grevel::scene::Context>& ctx);

// Index of the pending chunk to paint next for want, or -1 (see terrain.cpp).
int nearestChunk(const std::vector<std::array<int, 2>>& pending, const WorldRect& want, bool rush);

// Appends one disc's creep key text, "<kind>:<x>,<y>,<r>;", to buf and returns it.
std::string& appendCreepKey(std::string& buf, int kind, double x, double y, double r);

}  // namespace corv::renderer
