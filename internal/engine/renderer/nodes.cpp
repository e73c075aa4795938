/*
 * Keeps the drawn pieces of resource nodes in step with a map of nodes handed in by the caller.
 * Sync compares that map with ents_, the record of what is already shown, removes what has run out
 * or vanished, and makes what is new. The entity, halo, shadow and glow of a node are all keyed
 * from its id, so removal can find each of them again.
 */
#include "internal/engine/renderer/nodes.h"

#include "grevel/render/sprite.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/fx/layer.h"

namespace corv::renderer {

namespace gr = grevel::render;
namespace ge = grevel::entities;

Color nodePlaceholderColour(int type) {
  switch (type) {
    case 0:
      return {0, 255, 255, 255};
    case 1:
      return {0, 255, 0, 255};
    default:
      return {200, 200, 200, 255};
  }
}

Color nodeHaloColour(int type) { return type == 1 ? Color{210, 60, 150, 64} : Color{235, 185, 70, 64}; }

NodeRenderer::NodeRenderer(std::shared_ptr<grevel::scene::Context> ctx) : ctx_(std::move(ctx)) {
  stack_ = ctx_ && ctx_->DrawStack ? ctx_->DrawStack : gr::MainDrawStack();
  fx_ = fx::EffectsFor(ctx_);
  art_[0] = loadNodeArt(EnergyNodeArt);
  art_[1] = loadNodeArt(BiomassNodeArt);
}

NodeRenderer::~NodeRenderer() = default;

void NodeRenderer::drawOn(const gr::RenderablePtr& r, int64_t layer) { (void)stack_->Draw(r, {1, layer}); }

// Ids to drop are gathered first because remove erases from ents_, which would invalidate the
// iterator of a loop over it. A node that is already shown is skipped by the second loop, so later
// changes to its position or type have no effect until it is removed and made again.
void NodeRenderer::Sync(const std::map<uint64_t, resource::Node>& nodes) {
  scratch_.clear();
  for (const auto& [id, e] : ents_) {
    auto it = nodes.find(id);
    if (it == nodes.end() || it->second.Amount < 1) scratch_.push_back(id);
  }
  for (uint64_t id : scratch_) remove(id);
  for (const auto& [id, n] : nodes)
    if (n.Amount > 0 && !ents_.contains(id)) make(id, n);
}

void NodeRenderer::make(uint64_t id, const resource::Node& n) {
  const int type = static_cast<int>(n.Type);
  const NodeArtPtr art = artFor(type);
  // A context with a caller map and handler gets a full entity from ge::New. Without them a bare
  // entity is filled in and its renderable drawn by hand. remove tests the same condition to pick
  // the matching teardown, so the two must change together.
  const bool scene = ctx_ && ctx_->CallerMap && ctx_->Handler;
  ge::EntityPtr ent;
  if (art && art->img) {
    // Subtracting the art's ground point puts that point on the node: with gx = 34.5, a node at X
    // = 200 has its picture's left edge at 165.5. Shadow and glow use the same corner.
    const double x = n.X - art->gx, y = n.Y - art->gy;
    auto body = draw::newDepthSprite();
    body->Place(art->img, x, y, n.Y);
    body->SetPrepared(art->runs);
    const grevel::floatgeom::Rect2 rect{{x, y}, {x + art->img->width, y + art->img->height}};
    if (scene) {
      std::vector<ge::Option> opts{ge::WithRect(rect), ge::WithRenderable(body),
                                   ge::WithDrawLayers(std::vector<int64_t>{1, 20})};
      if (!ctx_->CollisionTree) opts.push_back(ge::WithoutCollision(true));
      ent = ge::New(ctx_, opts);
    } else {
      ent = std::make_shared<ge::Entity>();
      ent->Rect = rect;
      ent->Renderable = body;
      drawOn(body, 20);
    }
    auto shadow = draw::newShadowSprite();
    shadow->Place(art->shadow, x, y);
    drawOn(shadow, 10);
    shadows_[id] = shadow;
    if (art->glow) fx_->SetGlow(nodeGlowID(id), art->glow, x, y, 0.22f);
  } else {
    const grevel::floatgeom::Rect2 rect{{n.X - 30, n.Y - 30}, {n.X + 30, n.Y + 30}};
    if (scene) {
      std::vector<ge::Option> opts{ge::WithRect(rect), ge::WithColor(nodePlaceholderColour(type)),
                                   ge::WithDrawLayers(std::vector<int64_t>{1, 0})};
      if (!ctx_->CollisionTree) opts.push_back(ge::WithoutCollision(true));
      ent = ge::New(ctx_, opts);
    } else {
      ent = std::make_shared<ge::Entity>();
      ent->Rect = rect;
      ent->Renderable = gr::NewColorBox(60, 60, nodePlaceholderColour(type));
      ent->Renderable->SetPos(n.X - 30, n.Y - 30);
      drawOn(ent->Renderable, 0);
    }
  }
  auto halo = draw::radialGlow(63, nodeHaloColour(type));
  // Half of 63 is 31.5, so the halo is centred on the node.
  halo->SetPos(n.X - 31.5, n.Y - 31.5);
  drawOn(halo, 5);
  halos_[id] = halo;
  ents_[id] = ent;
}

// Each map is searched separately because a placeholder node has no shadow. The glow is dropped
// without checking whether one was set.
void NodeRenderer::remove(uint64_t id) {
  if (auto it = ents_.find(id); it != ents_.end()) {
    if (ctx_ && ctx_->CallerMap && ctx_->Handler)
      it->second->Destroy();
    else if (it->second->Renderable)
      it->second->Renderable->Undraw();
    ents_.erase(it);
  }
  if (auto it = halos_.find(id); it != halos_.end()) {
    it->second->Undraw();
    halos_.erase(it);
  }
  if (auto it = shadows_.find(id); it != shadows_.end()) {
    it->second->Undraw();
    shadows_.erase(it);
  }
  fx_->DropGlow(nodeGlowID(id));
}

}  // namespace corv::renderer
