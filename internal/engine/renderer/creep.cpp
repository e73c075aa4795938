// Creep overlays of the terrain chunks and the ambient creep effects.
//
// A chunk's creep key lists the discs touching it; the chunk is repainted only when that key
// changes: the repaint is queued, and a task posted for it on the background pool (or a waiter, see
// waitUntil) takes it. Creep radii are floored to steps of 24 pixels so growing creep does not
// repaint every frame. A repaint starts from a fresh copy of the plain picture and publishes by one
// atomic store.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>
#include <utility>

#include "grevel/task/pool.h"
#include "internal/engine/renderer/terrain.h"

namespace corv::renderer {

namespace {

using terrainart::SilkDisc;

constexpr int kPower = -1;
constexpr int kSilk = static_cast<int>(world::CreepKind::Silk);
constexpr int kTissue = static_cast<int>(world::CreepKind::Tissue);

// Whole-number decimal of v: nearest integer, halves to even, as printf's "%.0f" writes it (a
// value that rounds to zero from below keeps its sign). Below 2^52 the fraction is exact, so the
// rounding is done here; larger or non-finite values go through the C library.
void appendFixed(std::string& buf, double v) {
  if (std::isfinite(v) && std::fabs(v) < 4503599627370496.0) {
    double f = std::floor(v);
    const double d = v - f;
    if (d > 0.5 || (d == 0.5 && std::fmod(f, 2) != 0)) f += 1;
    if (f == 0 && std::signbit(v)) buf.push_back('-');
    char tmp[24];
    const auto res = std::to_chars(tmp, tmp + sizeof tmp, static_cast<int64_t>(f));
    buf.append(tmp, res.ptr);
    return;
  }
  char tmp[400];
  const int n = std::snprintf(tmp, sizeof tmp, "%.0f", v);
  if (n > 0) buf.append(tmp, std::min<size_t>(static_cast<size_t>(n), sizeof tmp - 1));
}

}  // namespace

std::string& appendCreepKey(std::string& buf, int kind, double x, double y, double r) {
  char tmp[16];
  const auto res = std::to_chars(tmp, tmp + sizeof tmp, kind);
  buf.append(tmp, res.ptr);
  buf.push_back(':');
  appendFixed(buf, x);
  buf.push_back(',');
  appendFixed(buf, y);
  buf.push_back(',');
  appendFixed(buf, r);
  buf.push_back(';');
  return buf;
}

void paintOverlay(Image& dst, int ox, int oy, const std::vector<SilkDisc>& power,
                  const std::vector<SilkDisc>& tissue, const std::vector<SilkDisc>& silk, int64_t seed) {
  if (!power.empty()) terrainart::PaintPower(dst, ox, oy, power, seed);
  if (!tissue.empty()) terrainart::PaintGoo(dst, ox, oy, tissue, seed);
  if (!silk.empty()) terrainart::PaintSilk(dst, ox, oy, silk, seed);
}

void TerrainRenderer::SyncCreep(const std::vector<world::Creep>& creep,
                                const std::vector<world::PowerField>& power) {
  const double t = now();
  if (hasLastCrep) creepFX(creep, power, std::min(0.1, t - lastCrep));
  lastCrep = t;
  hasLastCrep = true;

  creepScratch.clear();
  creepKindScratch.clear();
  for (const auto& c : creep) {
    const double r = std::floor(c.R / 24) * 24;
    if (!(r > 0)) continue;
    creepScratch.push_back({c.X, c.Y, r});
    creepKindScratch.push_back(static_cast<int>(c.Kind));
  }
  for (const auto& p : power) {
    creepScratch.push_back({p.X, p.Y, p.R});
    creepKindScratch.push_back(kPower);
  }

  lockMu();
  std::lock_guard lk(mu, std::adopt_lock);
  for (const piecePtr& piece : pieces) {
    draw::ImagePtr pic = piece->sprite->picture();
    const double x = piece->x, y = piece->y;
    const double dw = pic ? pic->width : 0, dh = pic ? pic->height : 0;
    creepKey.clear();
    for (size_t i = 0; i < creepScratch.size(); ++i) {
      const SilkDisc& d = creepScratch[i];
      if (d.X + d.R >= x && x + dw >= d.X - d.R && d.Y + d.R >= y && y + dh >= d.Y - d.R)
        appendCreepKey(creepKey, creepKindScratch[i], d.X, d.Y, d.R);
    }
    if (creepKey == piece->silkKey || piece->busy.load()) continue;
    if (!piece->base) {
      if (creepKey.empty()) continue;
      piece->base = pic;
    }
    std::vector<SilkDisc> pw, ti, si;
    for (size_t i = 0; i < creepScratch.size(); ++i) {
      const SilkDisc& d = creepScratch[i];
      if (!(d.X + d.R >= x && x + dw >= d.X - d.R && d.Y + d.R >= y && y + dh >= d.Y - d.R)) continue;
      const int k = creepKindScratch[i];
      (k == kPower ? pw : k == kTissue ? ti : si).push_back(d);
    }
    piece->silkKey = creepKey;
    piece->busy.store(true);
    auto job = std::make_shared<repaintJob>();
    job->piece = piece;
    job->power = std::move(pw);
    job->tissue = std::move(ti);
    job->silk = std::move(si);
    repaints_.push_back(std::move(job));
    const ticketPtr t = newTicketLocked();
    auto self = shared_from_this();
    // A repaint takes tens of milliseconds and no frame waits for it: on the background pool it
    // never pushes the frame thread off a busy processor, as a fresh task of the ordinary
    // priority does the moment it wakes.
    grevel::task::GoBackground([self, t] { self->repaint(t); });
  }
}

void TerrainRenderer::repaint(const ticketPtr& t) {
  // Once the scene has ended or the background pool ends, the overlay painters stop within a few
  // rows (StopRequested): the picture, finished or not, is dropped and the repaint left queued for
  // a waiter (none once the scene has ended).
  grevel::task::StopScope stop([this] { return ended(); });
  repaintPtr job;
  const cpuMark mark = markThread();
  {
    std::lock_guard lk(mu);
    if (t->retired) return;
    if (repaints_.empty() || grevel::task::StopRequested()) {
      // A waiter did the repaint this task was posted for, or it is no longer wanted.
      endTicketLocked(t);
    } else {
      job = std::move(repaints_.front());
      repaints_.pop_front();
      t->job = job;
      holdLocked(*t, mark);
    }
  }
  if (job) {
    const std::optional<draw::ImagePtr> pic = repainted(*job);
    const bool stopped = grevel::task::StopRequested();
    std::lock_guard lk(mu);
    // Retired: a waiter repainted the chunk itself, and a later repaint may already show.
    if (t->retired) return;
    if (stopped) {
      repaints_.push_front(std::move(job));
    } else {
      showLocked(*job, pic);
    }
    endTicketLocked(t);
  }
  cv_.notify_all();
}

std::optional<draw::ImagePtr> TerrainRenderer::repainted(const repaintJob& job) const {
  const terrainPiece& piece = *job.piece;
  if (job.power.empty() && job.tissue.empty() && job.silk.empty()) return piece.base;
  if (!piece.base) return std::nullopt;
  Image img = *piece.base;
  overlay(img, piece.x, piece.y, job.power, job.tissue, job.silk, seed);
  return std::make_shared<const Image>(std::move(img));
}

void TerrainRenderer::showLocked(const repaintJob& job, const std::optional<draw::ImagePtr>& pic) {
  if (pic) job.piece->sprite->show(*pic);
  job.piece->busy.store(false);
}

void TerrainRenderer::creepFX(const std::vector<world::Creep>& creep,
                              const std::vector<world::PowerField>& power, double dt) {
  if (!fx) return;
  const double vx = view[0], vy = view[1], vw = view[2], vh = view[3];
  const auto inView = [&](double X, double Y, double R) {
    return X + R >= vx && Y + R >= vy && vx + vw >= X - R && vy + vh >= Y - R;
  };
  const auto pickPoint = [&](double X, double Y, double R, double& px, double& py) {
    const double a = 2 * std::numbers::pi * fx->U();
    const double d = 0.9 * R * std::sqrt(fx->U());
    px = X + d * std::cos(a);
    py = Y + d * std::sin(a);
  };
  for (const auto& c : creep) {
    const double R = c.R;
    if (!(R > 0) || !inView(c.X, c.Y, R)) continue;
    if (!(fx->U() < R * R * 1.4 * dt / 10000)) continue;
    double px = 0, py = 0;
    pickPoint(c.X, c.Y, R, px, py);
    if (static_cast<int>(c.Kind) == kTissue) {
      fx::Particle p;
      p.X = static_cast<float>(px);
      p.Y = static_cast<float>(py);
      p.Life = 0.5f;
      p.Size0 = 1.5f;
      p.Size1 = 4;
      p.Start = {226, 206, 70};
      p.End = {190, 22, 40};
      p.Alpha0 = 0.9f;
      p.Alpha1 = 0.6f;
      p.FadeIn = 0.6f;
      p.Shape = fx::ShapeBlob;
      p.Seed = static_cast<uint16_t>(std::clamp(static_cast<int>(fx->U() * 8), 0, 7));
      fx->Emit(std::span<const fx::Particle>(&p, 1));
      if (fx->U() < 0.4) fx->GooSplat(px, py, 5, {96, 22, 36}, {226, 206, 70});
    } else if (static_cast<int>(c.Kind) == kSilk) {
      const double a = std::numbers::pi * fx->U();
      const double w = 10 + 18 * fx->U();
      fx->Shimmer(3, px - w * std::cos(a), py - w * std::sin(a), px + w * std::cos(a), py + w * std::sin(a));
    }
  }
  for (const auto& f : power) {
    const double R = f.R;
    if (!inView(f.X, f.Y, R)) continue;
    if (!(fx->U() < (0.6 * R) * (0.6 * R) * 1.4 * dt / 10000)) continue;
    double px = 0, py = 0;
    pickPoint(f.X, f.Y, R, px, py);
    const double a = 2 * std::numbers::pi * fx->U();
    const double L = 14 + 26 * fx->U();
    fx::Line l;
    l.X0 = px;
    l.Y0 = py;
    l.X1 = px + L * std::cos(a);
    l.Y1 = py + 0.7 * L * std::sin(a);
    l.Life = 0.12;
    l.Width = 2;
    l.Alpha = 0.7;
    l.Jag = 0.22;
    l.Branches = 0;
    l.Sag = 0;
    l.Blend = fx::BlendAdd;
    l.Light = 0.5;
    l.Seed = 0;
    l.Color = {95, 242, 255};
    fx->AddLine(l);
  }
}

}  // namespace corv::renderer
