// The renderers' process-wide tables, caches and shared pictures, made once at program start.
#pragma once

namespace corv::renderer {

// Makes, in this order: the building-art cache, the building fallback colours, the empty picture
// on which the draw heap steps sequences, the effects-by-scene registry, the attack notes, the
// placement ghosts' cache, the shared icon cache, the faction passives, the research effects, the
// blast-ring cache, the node placeholder colours, the stamp cache, the two rank chevrons, the
// seven status strips, the oxygen ring, the team colours, the selection colour, the team-ring
// cache, the hit-point bar colours, the unit-art cache, the unit fallback colours, and last the
// fog's mist texture, so the first fogged frame has no hitch.
//
// Called once by the program's start-up, before the engine runs; any later call (a second scene,
// two tasks at once) waits for the first and builds nothing. Every item also builds itself on its
// first use, so a test or tool that never calls this still works. The constant tables are there
// from compile time: this only checks that they read as they should.
void Init();

}  // namespace corv::renderer
