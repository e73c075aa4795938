// What the match input handler asks of the HUD, and the small records it shares with the HUD and the
// frame loop: the command card's grid and one acknowledgement of an order.
//
// The HUD implements the click tests. The handler keeps the HUD as a HUDHit (which is also the
// minimap's MinimapHit) and asks it at each click whether it also offers selectionHit or groupHit.
// All tests take logical screen pixels and are called with the handler's lock held.
#pragma once

#include <cstdint>
#include <string>

namespace corv::input {

// The minimap: the world point under a screen point, when the point lies on the minimap.
class MinimapHit {
 public:
  virtual ~MinimapHit() = default;
  virtual bool MinimapWorldAt(double x, double y, double& worldX, double& worldY) = 0;
};

// The HUD's click tests.
class HUDHit : public MinimapHit {
 public:
  // Whether the point lies on HUD chrome that takes the click (strip, console pods, resource tab,
  // idle button, Menu and help buttons).
  virtual bool ConsumesClick(double x, double y) = 0;
  // Whether the point lies on the idle-worker button.
  virtual bool IdleWorkersAt(double x, double y) = 0;
};

// The selection panel's portrait tiles: the unit whose tile lies under the point.
class selectionHit {
 public:
  virtual ~selectionHit() = default;
  virtual bool SelectionUnitAt(double x, double y, uint64_t& unitID) = 0;
};

// The control-group strip: the group whose slot lies under the point.
class groupHit {
 public:
  virtual ~groupHit() = default;
  virtual bool ControlGroupAt(double x, double y, int& group) = 0;
};

// The command card's grid, in screen pixels. The default is the card of a 1920×1080 screen at
// scale 1; the match scene replaces it with the HUD's grid.
struct RailRegion {
  double Left = 1520;
  double Top = 846;
  double Cell = 66;
  double Gap = 5;
  int Cols = 5;
  int Rows = 3;

  // Whether the point lies in the grid; the trailing gap of each row and column counts as inside.
  bool contains(double x, double y) const {
    return x >= Left && y >= Top && x < Left + Cols * (Cell + Gap) && y < Top + Rows * (Cell + Gap);
  }
  // The slot index (row × Cols + column) whose cell holds the point, the cell's right and bottom
  // edges included; false in a gap, outside the grid, or for a point that is not a number.
  bool slotAt(double x, double y, int& slot) const;

  friend bool operator==(const RailRegion&, const RailRegion&) = default;
};

// The kind of order an acknowledgement stands for.
enum CommandType : int {
  CommandNone = 0,  // the rejection of a disabled card action
  CommandMove = 1,
  CommandAttack = 2,
  CommandGather = 3,
  CommandBuild = 4,
  CommandAttackMove = 5,
  CommandPatrol = 7,
};

// One acknowledgement of an order, for the frame loop's markers, sounds and notices.
struct CommandFeedback {
  double X = 0;  // world point of the marker
  double Y = 0;
  CommandType Type = CommandNone;
  bool Rejected = false;
  std::string Reason;  // empty unless a rejection carries its own words

  friend bool operator==(const CommandFeedback&, const CommandFeedback&) = default;
};

}  // namespace corv::input
