/*
 * Makes spaces whose boxes span z 0 to 1. NewRect shapes each box, and the shorter constructors
 * fill in a missing label or caller ID before passing on to a fuller one.
 */
#include "grevel/collision/space.h"

namespace grevel::collision {

floatgeom::Rect3 NewRect(double x, double y, double w, double h) {
  // Only an exact 0 is replaced, so a size of 0.1 stays 0.1; NewRect(5, 5, 0, 0) reaches from 5 to
  // 6 on both axes.
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  return floatgeom::NewRect3WH(x, y, 0, w, h, 1);
}

std::shared_ptr<Space> NewLabeledSpace(double x, double y, double w, double h, collision::Label label) {
  auto s = std::make_shared<Space>();
  s->Location = NewRect(x, y, w, h);
  s->Label = label;
  s->CID = 0;
  s->Type = 0;
  return s;
}

std::shared_ptr<Space> NewUnassignedSpace(double x, double y, double w, double h) {
  return NewLabeledSpace(x, y, w, h, kNoLabel);
}

std::shared_ptr<Space> NewFullSpace(double x, double y, double w, double h, collision::Label label,
                                    CallerID cid) {
  auto s = std::make_shared<Space>();
  s->Location = NewRect(x, y, w, h);
  s->Label = label;
  s->CID = cid;
  s->Type = 1;
  return s;
}

std::shared_ptr<Space> NewSpace(double x, double y, double w, double h, CallerID cid) {
  return NewFullSpace(x, y, w, h, kNoLabel, cid);
}

}  // namespace grevel::collision
