// The node renderer: energy and biomass deposits drawn as landmarks on the world stack.
//
// Each node is a toned-down picture on its ground point (layer 20) with a soft shadow (layer
// 10), a faint halo on the ground beneath it (layer 5) and a weak kept glow in the light buffer;
// or, for a type without art, a plain 60 × 60 square (layer 0) with its halo. Nodes never move:
// their pieces are placed once, when a node first shows up with something left, and removed when
// it runs dry or is gone.
//
// Threads: Sync runs on the scene's frame handler; the draw loop sees only published sprite
// frames and the kept glows, which the effects store guards.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "grevel/entities/entity.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/sprite.h"
#include "internal/domain/resource/resource.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/fx/effects.h"
#include "internal/engine/renderer/nodeart.h"
#include "internal/engine/renderer/teamcolour.h"

namespace corv::renderer {

// The square of a node type without art: cyan for energy, green for biomass, grey otherwise.
Color nodePlaceholderColour(int type);
// The halo under a node: amber, magenta-pink for biomass, at alpha 64.
Color nodeHaloColour(int type);
// The kept glow's id of a node: its id with the two top bits set.
inline uint64_t nodeGlowID(uint64_t id) { return id | (uint64_t{3} << 62); }

class NodeRenderer {
 public:
  // Loads the energy and biomass art; a type whose art does not load draws its square.
  explicit NodeRenderer(std::shared_ptr<grevel::scene::Context> ctx);
  ~NodeRenderer();
  NodeRenderer(const NodeRenderer&) = delete;
  NodeRenderer& operator=(const NodeRenderer&) = delete;

  void Sync(const std::map<uint64_t, resource::Node>& nodes);

  // ---- read-outs for tests ----
  const std::map<uint64_t, grevel::entities::EntityPtr>& entities() const { return ents_; }
  const std::map<uint64_t, std::shared_ptr<grevel::render::Sprite>>& halos() const { return halos_; }
  const std::map<uint64_t, std::shared_ptr<draw::shadowSprite>>& shadows() const { return shadows_; }
  const std::shared_ptr<fx::Effects>& effects() const { return fx_; }
  NodeArtPtr artFor(int type) const { return type >= 0 && type < 2 ? art_[type] : nullptr; }

 private:
  void remove(uint64_t id);
  void make(uint64_t id, const resource::Node& n);
  void drawOn(const grevel::render::RenderablePtr& r, int64_t layer);

  std::shared_ptr<grevel::scene::Context> ctx_;
  std::shared_ptr<grevel::render::DrawStack> stack_;
  std::shared_ptr<fx::Effects> fx_;
  std::map<uint64_t, grevel::entities::EntityPtr> ents_;
  std::map<uint64_t, std::shared_ptr<grevel::render::Sprite>> halos_;
  std::map<uint64_t, std::shared_ptr<draw::shadowSprite>> shadows_;
  std::array<NodeArtPtr, 2> art_;
  std::vector<uint64_t> scratch_;
};

inline std::unique_ptr<NodeRenderer> NewNodeRenderer(std::shared_ptr<grevel::scene::Context> ctx) {
  return std::make_unique<NodeRenderer>(std::move(ctx));
}

}  // namespace corv::renderer
