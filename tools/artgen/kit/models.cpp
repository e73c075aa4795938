/*
 * Builds every unit, building and resource node as a list of simple solids for the renderer.
 * UnitModel checks the frame and hands the type to a table, which fills in one of three parameter
 * sets and calls the matching body builder. Frame 0 is idle, 1 to 4 are a walk cycle, 5 draws back
 * and 6 strikes. BuildingModel lays a base over the footprint by race and then adds the structure
 * of the type. In all of them +x is forward, z is up and the ground is z = 0; unit models use
 * relative units, buildings and nodes world pixels. Results depend on the arguments alone, so
 * several threads can build models at once.
 */
#include "tools/artgen/kit/models.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corv::artgen {

namespace {

Material mat(rgb c, double shine = 0.25, double gloss = 18) {
  Material m;
  m.col = c;
  m.shine = shine;
  m.gloss = gloss;
  return m;
}
// Neutral grey with the team flag set. The grey supplies light and shade, and the owner's colour
// is laid over it later through the mask.
Material teamMat(double shine = 0.3) {
  Material m = mat(rgb{0.5, 0.5, 0.5}, shine, 22);
  m.team = true;
  return m;
}
// The surface gets half the colour and the emitted light k times it, so the part still reads as a
// shaded solid. With a channel at 0.8 and k at 0.75 that is 0.4 of surface and 0.6 of light.
Material glowMat(rgb c, double k = 0.75) {
  Material m = mat(mul(c, 0.5), 0.2, 10);
  m.glow = mul(c, k);
  return m;
}

// Walk phase of a frame: 0..1 for frames 1-4, -1 otherwise.
double walkPhase(int frame) { return frame >= 1 && frame <= 4 ? (frame - 1) / 4.0 : -1; }

// A foot's swing along the body (+x forward) and its lift for a phase: planted and sliding back
// for the first half of the cycle, lifted and carried forward for the second.
void footSwing(double ph, double amp, double lift, double& dx, double& dz) {
  // A negative phase means the unit is not walking, and the foot stays on its rest point.
  if (ph < 0) {
    dx = dz = 0;
    return;
  }
  // Forward at phase 0, fully back at 0.5, and forward again at 1, so the cycle closes without a
  // jump.
  dx = amp * std::cos(2 * kPi * ph);
  double s = std::sin(2 * kPi * ph);
  // The sine is negative in the second half alone, so the foot leaves the ground just while it
  // travels forward. At 0.75 it is highest, at the full lift, and passes its rest point.
  dz = s < 0 ? -s * lift : 0;
}

// ---- arachnids ---------------------------------------------------------------------------

struct Arach {
  // The type table fills these by name, and named initialisers must follow the order of
  // declaration, so moving a field breaks those calls. Fields left out keep the defaults given
  // here.
  double abdL = 0.42, abdW = 0.32, abdH = 0.26;  // abdomen radii
  double cephL = 0.22, cephW = 0.2;              // head-chest radii
  int pairs = 4;
  // knee is a share of the leg's reach: the joint rises reach × knee × 0.6 above the higher of hip
  // and foot. With a leg of 0.5 and knee 0.7 that is 0.21.
  double legLen = 0.55, legR = 0.035, knee = 0.5;
  double fang = 0.08;
  int eyes = 4;
  double spin = 0;      // spinneret tail length
  bool rider = false;   // a small rider on the back
  bool wings = false;   // flying: membranous wings
  bool segs = false;    // segmented barrel body (tardigrade)
  // Counted in pairs, one spike to each side, so 3 draws six.
  int spikes = 0;       // back spikes (capital)
  double bodyZ = 0.26;  // body height above the ground
  bool ranged = false;
  int stripes = 0;  // pale bands across the abdomen
  bool hourglass = false;
};

// The colours shared by the units of this family; the race 0 buildings use the same set, so a
// change here shows on both.
struct ArachPal {
  Material chitin = mat(c8(52, 36, 70), 0.22, 30);
  Material chitinLight = mat(c8(92, 68, 118), 0.25, 30);
  Material bone = mat(c8(206, 190, 160), 0.3, 20);
  Material leg = mat(c8(60, 44, 78), 0.3, 20);
  Material eye = glowMat(c8(255, 122, 26), 0.85);
  Material wing = mat(c8(150, 130, 180), 0.6, 40);
  Material venom = glowMat(c8(170, 255, 60), 0.9);
};

// Builds the body from back to front off two anchors, the head-chest at (cx, cz) and the abdomen
// at (ax, az). The other parts hang on these, so a lunge or a bob carries the whole figure, while
// the feet in the walk stay tied to the ground.
Model arachnid(const Arach& a, int frame) {
  ArachPal p;
  Model m;
  double ph = walkPhase(frame);
  // Two bobs per cycle, one for each leg group's step: up at phases 0 and 0.5, down at 0.25 and
  // 0.75.
  double bob = ph >= 0 ? 0.02 * std::cos(4 * kPi * ph) : 0;
  double lunge = 0, rear = 0;
  if (frame == 5) {
    // The wind-up moves the body back and raises the head; the strike below throws it forward and
    // dips it.
    lunge = -0.06;
    rear = 0.1;
  } else if (frame == 6) {
    lunge = 0.12;
    rear = -0.04;
  }
  double z = a.bodyZ + bob;
  if (a.wings) z += 0.1;
  double cx = a.cephL * 0.55 + lunge;
  double cz = z + rear * 0.8;
  // abdomen
  double ax = cx - a.cephL * 0.5 - a.abdL * 0.85;
  // The abdomen tips against the head. With rear = 0.1 the head rises by 0.08 and the abdomen
  // sinks by 0.04, so the body tilts instead of lifting as a whole.
  double az = z + a.abdH * 0.35 - rear * 0.4;
  if (a.segs) {
    // a barrel of overlapping segments, the plates on top team-painted
    for (int i = 0; i < 4; ++i) {
      // Centres at 0.9, 0.35, -0.2 and -0.75 of the abdomen's radius, each segment 0.42 long to
      // either side, so neighbours overlap. The end segments are narrowed to 0.88 and the inner
      // ones to 0.96.
      double sx = ax + a.abdL * (0.9 - i * 0.55);
      double r = 1 - 0.08 * std::abs(i - 1.5);
      m.ellipsoid({sx, 0, az}, a.abdL * 0.42, a.abdW * r, a.abdH * r, p.chitinLight);
      if (i % 2 == 0)
        m.ellipsoid({sx, 0, az + a.abdH * 0.2}, a.abdL * 0.4, a.abdW * r * 0.9, a.abdH * r * 0.9, teamMat());
    }
  } else {
    m.ellipsoid({ax, 0, az}, a.abdL, a.abdW, a.abdH, p.chitin);
    // Smaller than the abdomen but raised: its top reaches 0.26 + 0.86 = 1.12 of the height and
    // shows, while the sides and belly stay inside the dark body.
    m.ellipsoid({ax + a.abdL * 0.04, 0, az + a.abdH * 0.26}, a.abdL * 0.9, a.abdW * 0.86, a.abdH * 0.86,
                teamMat());
    for (int i = 0; i < a.stripes; ++i) {
      // Bands step backwards at 0.2, 0.48 and 0.76 of the radius. A fourth would lie at 1.04, past
      // the end of the abdomen.
      double sx = ax - a.abdL * (0.2 + 0.28 * i);
      m.ellipsoid({sx, 0, az + a.abdH * 0.2}, a.abdL * 0.08, a.abdW * 0.92, a.abdH * 0.86, p.bone);
    }
    if (a.hourglass) {
      m.ellipsoid({ax - a.abdL * 0.2, 0, az + a.abdH * 0.62}, a.abdL * 0.22, a.abdW * 0.18, a.abdH * 0.4,
                  p.eye);
    }
  }
  if (a.spin > 0) {
    // The tail is normally raised by 0.4 of its length; a ranged unit winding up lifts it to 1.4.
    V3 tip{ax - a.abdL - a.spin, 0, az + (frame == 5 && a.ranged ? a.spin * 1.4 : a.spin * 0.4)};
    m.limb({{ax - a.abdL * 0.8, 0, az}, tip}, a.legR * 1.6, p.chitinLight);
    m.ellipsoid(tip, a.legR * 2.2, a.legR * 2.2, a.legR * 2.2, p.bone);
  }
  for (int i = 0; i < a.spikes; ++i) {
    double sx = ax + a.abdL * (0.5 - 0.3 * i);
    for (int s = -1; s <= 1; s += 2) {
      V3 base{sx, s * a.abdW * 0.45, az + a.abdH * 0.7};
      m.limb({base, {sx - 0.08, s * a.abdW * 0.7, az + a.abdH * 1.35}}, 0.035, p.bone);
    }
  }
  // head-chest
  m.ellipsoid({cx, 0, cz}, a.cephL, a.cephW, a.cephL * 0.75, p.chitinLight);
  // eyes
  for (int i = 0; i < a.eyes; ++i) {
    // Whole-number division pairs the eyes: 0 and 1 are row 0, 2 and 3 are row 1. Each further row
    // sits farther back, higher and wider apart. With eight eyes the last row is at 0.22 + 0.54 =
    // 0.76 of the head's width.
    double row = i / 2;
    double s = (i % 2 == 0) ? -1 : 1;
    double ey = s * a.cephW * (0.22 + 0.18 * row);
    m.ellipsoid({cx + a.cephL * (0.78 - 0.16 * row), ey, cz + a.cephL * (0.42 + 0.08 * row)}, 0.028, 0.028,
                0.028, p.eye);
  }
  // fangs (chelicerae)
  if (a.fang > 0) {
    // Sideways spread of the tips. The wind-up opens them to 0.3 + 0.35 = 0.65 of the head's
    // width, and the strike's negative value closes them to 0.2, inside their roots at 0.3.
    double open = frame == 5 ? 0.7 : (frame == 6 ? -0.2 : 0.2);
    for (int s = -1; s <= 1; s += 2) {
      V3 root{cx + a.cephL * 0.85, s * a.cephW * 0.3, cz - a.cephL * 0.1};
      V3 tip{root.x + a.fang * (frame == 6 ? 1.4 : 0.9), s * a.cephW * (0.3 + open * 0.5),
             root.z - a.fang * 0.9};
      m.limb({root, tip}, a.legR * 1.5, p.bone);
    }
  }
  // legs
  double amp = 0.14, lift = 0.12;
  for (int k = 0; k < a.pairs; ++k) {
    // Runs from 0 at the front pair to 1 at the back. A single pair takes the middle, which also
    // avoids dividing by zero.
    double t = a.pairs > 1 ? static_cast<double>(k) / (a.pairs - 1) : 0.5;
    double ang = (0.95 - 1.9 * t);  // spread from forward to backward
    for (int s = -1; s <= 1; s += 2) {
      // Neighbouring legs, and the two of one pair, fall in different groups. One group stands
      // while the other swings, half a cycle apart.
      int group = (k + (s > 0 ? 1 : 0)) % 2;
      double dx, dz;
      // The second group's phase is wrapped back into the cycle: 0.75 + 0.5 becomes 0.25. Off the
      // walk the -1 is passed on unchanged, so no offset is added to it.
      footSwing(ph >= 0 ? std::fmod(ph + group * 0.5, 1.0) : -1, amp, lift, dx, dz);
      V3 hip{cx + a.cephL * (0.45 - 0.9 * t), s * a.cephW * 0.7, cz - 0.02};
      double reach = a.legLen * (a.segs ? 0.5 : 1.0);
      V3 foot{hip.x + reach * std::sin(ang) * 0.9 + dx, s * (a.cephW + reach * std::cos(ang) * 0.95), dz};
      // In the attack frames the front pair leaves the gait: raised in front of the head at the
      // wind-up, planted far ahead in the strike. The knee is worked out after this, so it follows
      // either way.
      if (k == 0 && frame == 5) {
        foot = {hip.x + reach * 0.5, s * a.cephW * 1.4, cz + reach * 0.55};
      } else if (k == 0 && frame == 6) {
        foot = {hip.x + reach * 1.05, s * a.cephW * 0.9, 0.02};
      }
      // Taken above the higher end, so the leg still arches when the foot is lifted over the hip.
      V3 knee{(hip.x + foot.x) * 0.5, (hip.y + foot.y) * 0.55,
              std::max(hip.z, foot.z) + reach * a.knee * 0.6};
      // The segmented body gets thick legs without a knee; their reach was already halved above.
      if (a.segs) {
        m.limb({hip, {foot.x, foot.y * 0.85, foot.z + 0.04}}, a.legR * 1.9, p.chitinLight);
        m.ellipsoid({foot.x, foot.y * 0.85, foot.z + 0.03}, 0.05, 0.05, 0.035, p.bone);
      } else {
        m.limb({hip, knee, foot}, a.legR, p.leg);
        m.ellipsoid(knee, a.legR * 1.3, a.legR * 1.3, a.legR * 1.3, p.bone);
      }
    }
  }
  if (a.rider) {
    // a tick rider: a small hunched rider with a lance on the back
    V3 seat{ax + a.abdL * 0.3, 0, az + a.abdH + 0.02};
    m.ellipsoid({seat.x, seat.y, seat.z + 0.14}, 0.11, 0.1, 0.17, p.bone);
    m.ellipsoid({seat.x + 0.05, 0, seat.z + 0.36}, 0.08, 0.08, 0.08, p.chitinLight);
    m.ellipsoid({seat.x + 0.11, 0.03, seat.z + 0.38}, 0.02, 0.02, 0.02, p.eye);
    // Height of the lance tip: raised at the wind-up and nearly level in the strike. The tip also
    // moves by twice the body's lunge, so it thrusts ahead of the carrier.
    double ly = frame == 5 ? 0.4 : (frame == 6 ? 0.05 : 0.28);
    m.limb({{seat.x - 0.15, 0.12, seat.z + 0.1}, {seat.x + 0.4 + lunge * 2, 0.12, seat.z + 0.18 + ly}}, 0.02,
           p.bone);
    m.ellipsoid({seat.x - 0.02, -0.1, seat.z + 0.2}, 0.03, 0.1, 0.12, p.chitinLight);
  }
  if (a.wings) {
    // While the unit is not walking a small constant keeps the wings slightly raised.
    double flap = ph >= 0 ? std::sin(2 * kPi * ph) * 0.06 : 0.03;
    for (int s = -1; s <= 1; s += 2) {
      // Filled in by hand because the half-axes are slanted. The side s mirrors the y parts, and
      // flap raises the wing's outer end as well as its centre.
      Prim w;
      w.shape = Shape::Ellipsoid;
      w.c = {cx - a.cephL * 0.6, s * (a.cephW + 0.22), cz + 0.12 + flap};
      w.ax = {0.16, s * 0.05, 0};
      w.ay = {-0.05, s * 0.24, flap * 1.2};
      w.az = {0, 0, 0.012};
      w.m = p.wing;
      m.prims.push_back(w);
    }
  }
  // The shot appears just in the strike frame, ahead of the head.
  if (a.ranged && frame == 6) {
    m.ellipsoid({cx + a.cephL + 0.06, 0, cz + 0.04}, 0.07, 0.06, 0.06, p.venom);
  }
  return m;
}

// ---- cells -------------------------------------------------------------------------------

struct Cellk {
  // As with the other parameter sets, the table names these fields in declaration order. Most
  // counts start at 0, which leaves the part out, so an entry lists what its type has.
  double rx = 0.45, ry = 0.42, rz = 0.3;  // body radii
  int lobes = 0;                          // extra irregular lobes
  // 0 leaves the single nucleus out, as for the type that has a lobed one instead. The disc body
  // draws its own centre and ignores this value.
  double nucleus = 0.16;
  int cilia = 0;  // cilia around the rim
  double ciliaLen = 0.12;
  int pods = 0;          // pseudopods used as legs
  int receptors = 0;     // Y-shaped antibodies on top
  int granules = 0;      // small granules on the membrane
  double tail = 0;       // flagellum length
  int spikes = 0;        // barbs around the rim
  bool disc = false;     // a dished red disc
  int dendrites = 0;     // long branching arms (flyers)
  int arms = 0;          // pseudopod arms reaching forward to engulf
  int lobedNucleus = 0;  // a nucleus of several lobes raised on top
  bool flying = false;
  bool ranged = false;
  double bodyZ = 0.3;
  bool worker = false;
};

// Shared by the units of this family and the race 1 buildings.
struct CellPal {
  Material membrane = mat(c8(178, 40, 56), 0.45, 30);
  Material deep = mat(c8(122, 16, 30), 0.35, 24);
  Material pink = mat(c8(236, 142, 160), 0.35, 24);
  Material nucleus = glowMat(c8(240, 216, 80), 0.7);
  Material granule = mat(c8(250, 196, 120), 0.5, 30);
  Material spit = glowMat(c8(255, 236, 120), 0.9);
};

// One body at o, either a disc or a rounded cell, and then optional parts placed as shares of its
// current radii. As those radii already include the walk and attack changes, the parts move with
// the skin.
Model cell(const Cellk& c, int frame) {
  CellPal p;
  Model m;
  double ph = walkPhase(frame);
  // The body stretches and flattens in turn, roughly keeping its volume. At phase 0 it is 7 %
  // longer, 3.5 % narrower and 7 % lower; at 0.5 the signs are reversed.
  double squish = ph >= 0 ? 0.07 * std::cos(2 * kPi * ph) : 0;
  double lunge = frame == 5 ? -0.05 : (frame == 6 ? 0.12 : 0);
  // Draws itself up by 6 % in every direction before the strike and is 3 % smaller during it.
  double swell = frame == 5 ? 0.06 : (frame == 6 ? -0.03 : 0);
  // Flyers ride 0.12 higher, and their own wave is added to the common one, so in the walk cycle
  // they rise and fall by 0.055 instead of 0.025.
  double z = c.bodyZ + (ph >= 0 ? 0.025 * std::sin(2 * kPi * ph) : 0) +
             (c.flying ? 0.12 + (ph >= 0 ? 0.03 * std::sin(2 * kPi * ph) : 0) : 0);
  double rx = c.rx * (1 + squish + swell), ry = c.ry * (1 - squish * 0.5 + swell),
         rz = c.rz * (1 - squish + swell);
  V3 o{lunge, 0, z};
  if (c.disc) {
    // a fat red disc with a thick rim and a dished centre
    m.ellipsoid(o, rx, ry, rz * 0.45, p.deep);
    // Fourteen beads alternate between team paint and membrane. An even number is needed for that:
    // with an odd one, two beads of a kind would meet where the ring closes.
    for (int i = 0; i < 14; ++i) {
      double a = 2 * kPi * i / 14;
      m.ellipsoid({o.x + std::cos(a) * rx * 0.8, std::sin(a) * ry * 0.8, o.z + rz * 0.12}, rx * 0.28,
                  ry * 0.28, rz * 0.5, i % 2 ? p.membrane : teamMat());
    }
    m.ellipsoid({o.x, 0, o.z + rz * 0.3}, rx * 0.34, ry * 0.34, rz * 0.16, p.nucleus);
  } else {
    // The belt laid over it is 5 % wider but 0.62 as high, so it comes through at the sides, while
    // the top and the underside keep the membrane colour.
    m.ellipsoid(o, rx, ry, rz, p.membrane);
    // the team band: a belt around the equator
    m.ellipsoid({o.x, 0, o.z + rz * 0.05}, rx * 1.05, ry * 1.05, rz * 0.62, teamMat());
    if (c.nucleus > 0) {
      m.ellipsoid({o.x + rx * 0.2, -ry * 0.15, o.z + rz * 0.62}, c.nucleus * 1.3, c.nucleus, c.nucleus * 0.7,
                  p.nucleus);
    }
  }
  for (int i = 0; i < c.lobes; ++i) {
    double a = 2 * kPi * (i + 0.3) / c.lobes;
    // Lobes alternate between two sizes, 0.55 and 0.7, which keeps the outline irregular.
    double r = 0.55 + 0.15 * (i % 2);
    m.ellipsoid({o.x + std::cos(a) * rx * 0.75, std::sin(a) * ry * 0.75, o.z - rz * 0.15}, rx * r * 0.55,
                ry * r * 0.55, rz * 0.65, i % 2 ? p.deep : p.membrane);
  }
  for (int i = 0; i < c.granules; ++i) {
    // Steps of 2.399 radians, the golden angle, spread any number of granules without lining them
    // up.
    double a = 2.399 * i;
    // Heights run down from 0.9 towards -0.6 of the radius, leaving the underside bare. With 10
    // granules the first is at 0.825 and the last at -0.525. The radius below then puts each on
    // the surface at its height.
    double h = 0.9 - 1.5 * (i + 0.5) / c.granules;
    double rr = std::sqrt(std::max(0.0, 1 - h * h));
    m.ellipsoid({o.x + std::cos(a) * rx * rr * 0.95, std::sin(a) * ry * rr * 0.95, o.z + h * rz * 0.95},
                0.045, 0.045, 0.045, i % 3 == 0 ? p.nucleus : p.granule);
  }
  for (int i = 0; i < c.cilia; ++i) {
    double a = 2 * kPi * i / c.cilia;
    // The angle enters twice, so two crests stand around the rim and travel with the walk. At rest
    // a fixed ripple keeps the cilia from all pointing the same way.
    double wave = ph >= 0 ? 0.5 * std::sin(2 * kPi * ph + a * 2) : 0.2 * std::sin(a * 3);
    V3 base{o.x + std::cos(a) * rx * 0.95, std::sin(a) * ry * 0.95, o.z + rz * 0.1};
    V3 out{std::cos(a), std::sin(a), 0};
    V3 tip = base + out * c.ciliaLen + V3{0, 0, c.ciliaLen * (0.3 + wave)};
    m.capsule(base, tip, 0.014, p.pink);
  }
  for (int i = 0; i < c.spikes; ++i) {
    double a = 2 * kPi * (i + 0.5) / c.spikes;
    V3 base{o.x + std::cos(a) * rx * 0.85, std::sin(a) * ry * 0.85, o.z + rz * 0.2};
    // The barbs grow by half in the strike frame, from 0.2 to 0.3.
    double len = 0.2 + (frame == 6 ? 0.1 : 0);
    m.capsule(base, base + V3{std::cos(a) * len, std::sin(a) * len, 0.06}, 0.022, p.pink);
  }
  // pseudopods: the cell's feet
  for (int k = 0; k < c.pods; ++k) {
    // The half step keeps a foot from pointing straight ahead: four stand at 45°, 135°, 225° and
    // 315°.
    double a = 2 * kPi * (k + 0.5) / c.pods;
    int group = k % 2;
    double dx, dz;
    // Neighbouring feet are half a cycle apart. With an odd count the first and the last fall in
    // the same group.
    footSwing(ph >= 0 ? std::fmod(ph + group * 0.5, 1.0) : -1, 0.14, 0.08, dx, dz);
    V3 root{o.x + std::cos(a) * rx * 0.6, std::sin(a) * ry * 0.6, o.z - rz * 0.4};
    V3 foot{std::cos(a) * rx * 0.9 + dx * 0.8 + o.x, std::sin(a) * ry * 0.95, 0.05 + dz};
    m.capsule(root, foot, 0.06, p.deep);
    m.ellipsoid(foot, 0.08, 0.08, 0.05, p.membrane);
  }
  for (int i = 0; i < c.receptors; ++i) {
    double a = 2 * kPi * i / c.receptors + 0.4;
    V3 base{o.x + std::cos(a) * rx * 0.55, std::sin(a) * ry * 0.55, o.z + rz * 0.75};
    V3 top = base + V3{std::cos(a) * 0.05, std::sin(a) * 0.05, 0.09};
    m.capsule(base, top, 0.02, p.pink);
    for (int s = -1; s <= 1; s += 2) {
      // At right angles to the stalk's outward direction, so the two short branches form a Y that
      // faces out from the body.
      V3 side{-std::sin(a) * s, std::cos(a) * s, 0};
      m.capsule(top, top + side * 0.07 + V3{0, 0, 0.04}, 0.018, p.granule);
    }
  }
  if (c.tail > 0) {
    V3 prev{o.x - rx * 0.9, 0, o.z};
    for (int i = 1; i <= 4; ++i) {
      // Each piece lags the one before it by a fixed phase, which sends a wave down the tail. The
      // constant 0.1 at rest leaves it curved rather than straight.
      double w = std::sin((ph >= 0 ? ph : 0.1) * 2 * kPi + i * 1.4) * 0.08;
      V3 nxt{o.x - rx * 0.9 - c.tail * i / 4, w, o.z - 0.03 * i};
      // Starts where the last piece ended, so the tail has no gaps, and thins from 0.026 to 0.014.
      m.capsule(prev, nxt, 0.03 - 0.004 * i, p.pink);
      prev = nxt;
    }
  }
  for (int i = 0; i < c.dendrites; ++i) {
    double a = 2 * kPi * (i + 0.25) / c.dendrites;
    double flap = ph >= 0 ? std::sin(2 * kPi * ph + i) * 0.08 : 0;
    V3 base{o.x + std::cos(a) * rx * 0.8, std::sin(a) * ry * 0.8, o.z};
    V3 mid = base + V3{std::cos(a) * 0.22, std::sin(a) * 0.22, 0.06 + flap};
    m.capsule(base, mid, 0.035, p.membrane);
    for (int s = -1; s <= 1; s += 2) {
      // Each arm forks half a radian to either side. The fork's rise takes flap away again, so the
      // tips move less than the elbow.
      double b = a + s * 0.5;
      m.capsule(mid, mid + V3{std::cos(b) * 0.14, std::sin(b) * 0.14, 0.02 - flap}, 0.022, p.pink);
    }
  }
  for (int i = 0; i < c.arms; ++i) {
    // Pairs spread outwards: -0.35 and 0.35 for the first two arms, then -0.6 and 0.6.
    double s = (i % 2 ? 1 : -1) * (0.35 + 0.25 * (i / 2));
    // Short and held high at the wind-up, long in the strike; 0.16 is the resting reach.
    double reach = frame == 5 ? 0.05 : (frame == 6 ? 0.3 : 0.16);
    V3 root{o.x + rx * 0.5, s * ry * 0.7, o.z + rz * 0.3};
    V3 tip{o.x + rx + reach, s * ry * 0.5, o.z + rz * (frame == 5 ? 1.2 : 0.7)};
    m.capsule(root, tip, 0.07, p.membrane);
    m.ellipsoid(tip, 0.09, 0.09, 0.08, p.pink);
  }
  // Lobes sit in a small ring at 0.85 of the height, high enough to show on top.
  for (int i = 0; i < c.lobedNucleus; ++i) {
    double a = 2 * kPi * i / c.lobedNucleus;
    m.ellipsoid({o.x + std::cos(a) * rx * 0.3, std::sin(a) * ry * 0.3, o.z + rz * 0.85}, 0.09, 0.08, 0.09,
                p.nucleus);
  }
  if (c.worker) {
    // a carried clot of biomass on the back
    m.ellipsoid({o.x - rx * 0.2, 0, o.z + rz * 0.9}, 0.12, 0.1, 0.08, p.granule);
  }
  if (frame == 6) {
    if (c.ranged) m.ellipsoid({o.x + rx * 0.9 + 0.04, 0, o.z + rz * 0.4}, 0.07, 0.07, 0.07, p.spit);
  }
  return m;
}

// ---- machines ----------------------------------------------------------------------------

enum Loco { Treads, Wheels, Walker, Rotors, Swarm };

// Parameters of one machine. As in the other sets, the order of the fields is part of the contract
// with the table, and L, W and H are half-sizes, so a chassis is 2 × H high.
struct Mach {
  Loco loco = Treads;
  double L = 0.5, W = 0.36, H = 0.14;  // chassis half-sizes
  // Turret and barrel are on by default, unlike most other parts. Entries without them have to set
  // 0.
  double turret = 0.14;                // turret radius, 0 for none
  double barrel = 0.3;                 // barrel length, 0 for none
  int barrels = 1;
  bool claw = false;  // a wrench arm
  bool dish = false;  // an antenna dish
  bool coil = false;  // a tesla coil
  int rotors = 0;
  int legs = 0;
  bool hull = false;  // a long flying hull (capital)
  double bodyZ = 0.12;
  bool pack = false;   // a hopper on the back
  bool blade = false;  // a spinning cutter in front
  bool teamTurret = false;
};

// Shared by the machine units and by the buildings of the remaining race. The two glowing
// materials keep steady lights and gunfire apart.
struct MachPal {
  Material steel = mat(c8(112, 124, 138), 0.55, 40);
  Material dark = mat(c8(52, 58, 66), 0.4, 30);
  Material brass = mat(c8(196, 156, 74), 0.65, 44);
  Material tread = mat(c8(34, 36, 40), 0.15, 10);
  Material light = glowMat(c8(95, 242, 255), 0.85);
  Material flash = glowMat(c8(255, 230, 150), 1.0);
};

// A swarm and a hull are complete bodies of their own and return early. The other machines get a
// chassis, then the parts for their way of moving, then the attachments that stand on the deck.
Model machine(const Mach& a, int frame) {
  MachPal p;
  Model m;
  double ph = walkPhase(frame);
  double recoil = frame == 6 ? -0.05 : 0;
  double bob = ph >= 0 ? 0.012 * std::cos(4 * kPi * ph) : 0;
  double z = a.bodyZ + bob;
  // Lifts the machine clear of the ground; it also applies to a hull, which sets the same kind of
  // movement.
  if (a.loco == Rotors) z += 0.22 + (ph >= 0 ? 0.03 * std::sin(2 * kPi * ph) : 0);
  // Guns point up before the shot and come down close to level as it is fired.
  double aim = frame == 5 ? 0.16 : (frame == 6 ? 0.04 : 0);  // barrel elevation
  if (a.loco == Swarm) {
    // grey goo: a heap of tiny machines around a core
    for (int i = 0; i < 13; ++i) {
      double ang = 2.399 * i;
      // The square root spreads the pieces evenly over the area instead of crowding the centre:
      // the first lies at 0.18, the last at 0.41.
      double r = 0.12 + 0.3 * std::sqrt((i + 0.5) / 13.0);
      // The index shifts the phase, so the pieces jostle one another rather than sliding as a
      // block.
      double jig = ph >= 0 ? 0.05 * std::sin(2 * kPi * ph + i) : 0;
      double lx = std::cos(ang) * r + jig + (frame == 6 ? 0.1 : 0), ly = std::sin(ang) * r * 0.9;
      m.ellipsoid({lx, ly, 0.1 + (i % 3) * 0.04 + (frame == 5 ? 0.05 : 0)}, 0.1, 0.1, 0.08,
                  i % 5 == 0 ? teamMat() : (i % 2 ? p.steel : p.dark));
    }
    m.ellipsoid({0.02 + (frame == 6 ? 0.1 : 0), 0, 0.22}, 0.16, 0.16, 0.13, teamMat());
    m.ellipsoid({0.1 + (frame == 6 ? 0.1 : 0), 0, 0.3}, 0.04, 0.04, 0.04, p.light);
    return m;
  }
  if (a.hull) {
    // a flying dreadnought: a long armoured hull carried by four rotors
    m.ellipsoid({0, 0, z}, a.L, a.W, a.H, p.steel);
    m.box({-0.05, 0, z + a.H * 0.6}, a.L * 0.62, a.W * 0.55, a.H * 0.45, teamMat());
    m.box({a.L * 0.15, 0, z + a.H * 1.2}, a.L * 0.2, a.W * 0.32, a.H * 0.45, p.dark);
    m.ellipsoid({a.L * 0.3, 0, z + a.H * 1.6}, 0.05, 0.12, 0.03, p.light);
    for (int s = -1; s <= 1; s += 2) {
      V3 mount{a.L * 0.55 + recoil, s * a.W * 0.45, z + a.H * 0.3};
      m.capsule(mount, mount + V3{0.3, 0, aim}, 0.035, p.dark);
      if (frame == 6) m.ellipsoid(mount + V3{0.36, 0, aim}, 0.07, 0.07, 0.07, p.flash);
    }
    for (int i = 0; i < 4; ++i) {
      // The first two rotors are at the front and the odd ones on the +y side, all beyond the
      // hull's width.
      double rx = (i < 2 ? 0.55 : -0.55) * a.L, ry = (i % 2 ? 1 : -1) * (a.W + 0.18);
      m.capsule({rx, ry * 0.6, z}, {rx, ry, z + 0.05}, 0.03, p.dark);
      m.ellipsoid({rx, ry, z + 0.07}, 0.05, 0.05, 0.04, p.brass);
      // An eighth of a turn per walk frame. The blades form a cross that looks the same every
      // quarter turn, so going from frame 4 back to 1 continues the spin without a jump.
      double spin = (ph >= 0 ? ph : 0) * kPi + i * 0.7;
      for (int b = 0; b < 2; ++b) {
        double an = spin + b * kPi / 2;
        m.box({rx, ry, z + 0.1}, 0.22, 0.03, 0.008, p.dark, an);
      }
      m.ellipsoid({rx, ry, z + 0.1}, 0.2, 0.2, 0.006, mat(c8(120, 130, 140), 0.2, 8));
    }
    m.ellipsoid({-a.L * 0.95, 0, z}, 0.08, 0.12, 0.08, p.light);
    return m;
  }
  // chassis
  m.box({0, 0, z + a.H}, a.L, a.W, a.H, p.steel);
  // team panels on the deck and flanks
  m.box({-a.L * 0.15, 0, z + a.H * 1.55}, a.L * 0.66, a.W * 0.9, a.H * 0.6, teamMat());
  m.box({a.L * 0.8, 0, z + a.H * 0.9}, a.L * 0.25, a.W * 0.7, a.H * 0.7, p.dark);
  m.ellipsoid({a.L * 1.02, a.W * 0.45, z + a.H * 1.2}, 0.03, 0.03, 0.03, p.light);
  m.ellipsoid({a.L * 1.02, -a.W * 0.45, z + a.H * 1.2}, 0.03, 0.03, 0.03, p.light);
  // Common height for the attachments, just above the chassis, whose top is at z + 2 × H.
  double deck = z + a.H * 2.05;
  switch (a.loco) {
    case Treads:
      for (int s = -1; s <= 1; s += 2) {
        m.box({0, s * (a.W + 0.06), 0.09}, a.L * 1.05, 0.07, 0.09, p.tread);
        // road wheels and grousers sliding with the walk phase
        double shift = ph >= 0 ? ph * 0.1 : 0;
        for (int i = 0; i < 5; ++i) {
          // Five marks, 0.4 × L apart, fill the 2 × L of track. The remainder brings a mark that
          // runs off the front back in at the rear.
          double x = -a.L + std::fmod(i * 0.1 * a.L / 0.25 + shift, 2 * a.L);
          m.box({x, s * (a.W + 0.135), 0.09}, 0.018, 0.01, 0.085, p.dark);
        }
      }
      break;
    case Wheels:
      for (int i = 0; i < 4; ++i) {
        double x = (i < 2 ? 0.6 : -0.6) * a.L;
        double s = i % 2 ? 1 : -1;
        Prim w;
        w.shape = Shape::Ellipsoid;
        // A ball flattened across the travel direction. Its centre height equals its radius of
        // 0.1, so the wheel touches the ground; the body's bob does not move it.
        w.c = {x, s * (a.W + 0.05), 0.1};
        w.ax = {0.1, 0, 0};
        w.ay = {0, 0.045, 0};
        w.az = {0, 0, 0.1};
        w.m = p.tread;
        m.prims.push_back(w);
        m.ellipsoid({x, s * (a.W + 0.09), 0.1}, 0.035, 0.01, 0.035, p.brass);
      }
      break;
    case Walker: {
      // legs counts both sides, so 6 gives three pairs.
      for (int k = 0; k < a.legs / 2; ++k) {
        // Spreads the pairs from front to back: six legs give 0, 0.5 and 1. Two legs take the
        // middle, where the division would be by zero.
        double t = a.legs > 2 ? static_cast<double>(k) / (a.legs / 2 - 1) : 0.5;
        for (int s = -1; s <= 1; s += 2) {
          // The same alternating gait as the arachnids: neighbours and opposites are half a cycle
          // apart.
          int group = (k + (s > 0)) % 2;
          double dx, dz;
          footSwing(ph >= 0 ? std::fmod(ph + group * 0.5, 1.0) : -1, 0.13, 0.1, dx, dz);
          V3 hip{a.L * (0.6 - 1.2 * t), s * a.W * 0.9, z + a.H};
          V3 foot{hip.x * 1.25 + dx, s * (a.W + 0.26), dz};
          // Placed well above the hip at z + H and almost as far out as the foot, which gives the
          // legs their bent, insect-like stance.
          V3 knee{(hip.x + foot.x) * 0.5, s * (a.W + 0.2), z + a.H * 2.2};
          m.limb({hip, knee, foot}, 0.03, p.dark);
          m.ellipsoid(knee, 0.04, 0.04, 0.04, p.brass);
          m.box({foot.x, foot.y, foot.z + 0.02}, 0.045, 0.03, 0.02, p.dark);
        }
      }
      break;
    }
    case Rotors: {
      for (int i = 0; i < a.rotors; ++i) {
        // The half step puts four rotors on the diagonals, at 45°, 135° and so on, clear of the
        // nose.
        double an = 2 * kPi * i / a.rotors + kPi / a.rotors;
        V3 hub{std::cos(an) * (a.L + 0.1), std::sin(an) * (a.W + 0.12), z + a.H * 1.6};
        m.capsule({std::cos(an) * a.L * 0.5, std::sin(an) * a.W * 0.5, z + a.H}, hub, 0.025, p.dark);
        m.ellipsoid(hub, 0.13, 0.13, 0.006, mat(c8(140, 150, 160), 0.2, 8));
        double spin = (ph >= 0 ? ph : 0) * kPi + i;
        m.box(hub + V3{0, 0, 0.012}, 0.14, 0.022, 0.006, p.dark, spin);
      }
      break;
    }
    // Not reached, because a swarm has returned above; it keeps the switch complete over the enum.
    case Swarm:
      break;
  }
  if (a.turret > 0) {
    m.ellipsoid({0, 0, deck + a.turret * 0.3}, a.turret, a.turret, a.turret * 0.7,
                a.teamTurret ? teamMat() : mat(c8(84, 94, 108), 0.5, 36));
    m.ellipsoid({a.turret * 0.5, 0, deck + a.turret * 0.75}, 0.03, a.turret * 0.55, 0.022, p.light);
  }
  for (int i = 0; i < a.barrels && a.barrel > 0; ++i) {
    // Barrels lie side by side around the middle: two sit at -0.04 and 0.04, a single one at 0.
    double y = (a.barrels == 1 ? 0 : (i - (a.barrels - 1) / 2.0) * 0.08);
    V3 root{a.turret * 0.6 + recoil, y, deck + a.turret * 0.35};
    // The rise grows with the length, so every barrel has the same slope. At the wind-up a barrel
    // of 0.68 climbs 0.68 × 0.16 × 2.5 = 0.27.
    V3 tip = root + V3{a.barrel, 0, a.barrel * aim * 2.5};
    m.capsule(root, tip, 0.04, p.brass);
    // Steps back from the tip along the same slope, so the muzzle ring stays in line with the
    // barrel when it is raised.
    m.capsule(tip - V3{0.05, 0, 0.05 * aim * 2.5}, tip, 0.052, p.dark);
    if (frame == 6) m.ellipsoid(tip + V3{0.06, 0, 0}, 0.075, 0.06, 0.06, p.flash);
  }
  if (a.claw) {
    // Lifts the elbow fully and the hand by half as much, so the arm swings up before the blow and
    // drops with it.
    double up = frame == 5 ? 0.16 : (frame == 6 ? -0.04 : 0.06);
    V3 sh{a.L * 0.6, a.W * 0.6, deck};
    V3 el{a.L * 0.9, a.W * 0.7, deck + 0.1 + up};
    V3 hand{a.L + 0.1 + (frame == 6 ? 0.08 : 0), a.W * 0.5, deck + up * 0.5};
    m.limb({sh, el, hand}, 0.03, p.brass);
    m.capsule(hand, hand + V3{0.07, 0.06, 0}, 0.025, p.steel);
    m.capsule(hand, hand + V3{0.07, -0.06, 0}, 0.025, p.steel);
  }
  if (a.dish) {
    V3 base{-a.L * 0.4, 0, deck};
    m.capsule(base, base + V3{0, 0, 0.18}, 0.02, p.dark);
    // Set up by hand because the dish leans back. Its thin axis is ax, with ay and az spanning the
    // face.
    Prim d;
    d.shape = Shape::Ellipsoid;
    d.c = base + V3{0.02, 0, 0.26};
    d.ax = {0.03, 0, 0.02};
    d.ay = {0, 0.16, 0};
    d.az = {-0.1, 0, 0.14};
    d.m = p.brass;
    m.prims.push_back(d);
    m.ellipsoid(base + V3{0.1, 0, 0.3}, 0.03, 0.03, 0.03, p.light);
  }
  if (a.coil) {
    V3 base{-a.L * 0.1, 0, deck};
    m.capsule(base, base + V3{0, 0, 0.4}, 0.025, p.dark);
    // The rings shrink from 0.09 to 0.048 on the way up, leading to the orb on top, which swells
    // in the attack frames.
    for (int i = 0; i < 4; ++i)
      m.ellipsoid(base + V3{0, 0, 0.06 + i * 0.09}, 0.09 - i * 0.014, 0.09 - i * 0.014, 0.025, p.brass);
    double g = frame == 5 ? 0.11 : (frame == 6 ? 0.13 : 0.085);
    m.ellipsoid(base + V3{0, 0, 0.46}, g, g, g, p.light);
  }
  if (a.pack) {
    m.box({-a.L * 0.75, 0, deck + 0.06}, a.L * 0.3, a.W * 0.6, 0.07, p.brass);
  }
  if (a.blade) {
    // Attack frames have no walk phase, so the frame number stands in and gives the two of them
    // different values. It changes the size of the lit centre, not the angle of the cutter.
    double spin = (ph >= 0 ? ph : 0) * kPi + (frame >= 5 ? frame : 0);
    m.box({a.L + 0.12 + (frame == 6 ? 0.08 : 0), 0, z + a.H}, 0.012, 0.16, 0.16, p.brass, 0);
    m.box({a.L + 0.12 + (frame == 6 ? 0.08 : 0), 0, z + a.H}, 0.014, 0.05 + 0.02 * std::sin(spin), 0.05,
          p.light, 0);
  }
  return m;
}

// ---- the type table ----------------------------------------------------------------------

Model unitModelOf(unit::UnitType t, int f) {
  using U = unit::UnitType;
  // Each entry names what differs from the defaults of its parameter set. A type added to the enum
  // needs a case here, otherwise it gets the empty model after the switch.
  switch (t) {
    case U::Mite: {
      Arach a{.abdL = 0.3,
              .abdW = 0.26,
              .abdH = 0.2,
              .cephL = 0.14,
              .cephW = 0.14,
              .pairs = 4,
              .legLen = 0.32,
              .legR = 0.03,
              .knee = 0.4,
              .fang = 0.05,
              .eyes = 2,
              .bodyZ = 0.18};
      // The load is added after the body with a fixed position, so it does not follow the body's
      // bob or lunge.
      Model m = arachnid(a, f);
      // a worker's load of biomass
      m.ellipsoid({-0.32, 0, 0.45}, 0.1, 0.09, 0.07, mat(c8(120, 200, 90), 0.4, 20));
      return m;
    }
    case U::Spiderling:
      return arachnid({.abdL = 0.26,
                       .abdW = 0.24,
                       .abdH = 0.22,
                       .cephL = 0.17,
                       .cephW = 0.15,
                       .pairs = 4,
                       .legLen = 0.5,
                       .legR = 0.026,
                       .knee = 0.7,
                       .fang = 0.07,
                       .eyes = 4,
                       .bodyZ = 0.22},
                      f);
    // The two zero-able parts differ from the defaults: no fangs are drawn, and the wings lift the
    // body by a further 0.1. As it is ranged, its tail swings up in frame 5 and a shot shows in
    // frame 6.
    case U::Spinnerette:
      return arachnid({.abdL = 0.34,
                       .abdW = 0.24,
                       .abdH = 0.2,
                       .cephL = 0.16,
                       .cephW = 0.14,
                       .pairs = 3,
                       .legLen = 0.32,
                       .legR = 0.022,
                       .knee = 0.3,
                       .fang = 0.0,
                       .eyes = 2,
                       .spin = 0.16,
                       .wings = true,
                       .bodyZ = 0.22,
                       .ranged = true,
                       .stripes = 2},
                      f);
    case U::Fangboi:
      return arachnid({.abdL = 0.32,
                       .abdW = 0.3,
                       .abdH = 0.26,
                       .cephL = 0.26,
                       .cephW = 0.24,
                       .pairs = 4,
                       .legLen = 0.45,
                       .legR = 0.045,
                       .knee = 0.45,
                       .fang = 0.2,
                       .eyes = 6,
                       .bodyZ = 0.22},
                      f);
    case U::TrapDoor:
      return arachnid({.abdL = 0.42,
                       .abdW = 0.4,
                       .abdH = 0.2,
                       .cephL = 0.2,
                       .cephW = 0.2,
                       .pairs = 4,
                       .legLen = 0.3,
                       .legR = 0.05,
                       .knee = 0.25,
                       .fang = 0.14,
                       .eyes = 2,
                       .bodyZ = 0.14},
                      f);
    // A leg of 0.75 with knee 1.1 puts the joints almost 0.5 above the hips, so nearly all of the
    // width comes from the legs.
    case U::DaddyLongLegs:
      return arachnid({.abdL = 0.21,
                       .abdW = 0.19,
                       .abdH = 0.17,
                       .cephL = 0.1,
                       .cephW = 0.1,
                       .pairs = 4,
                       .legLen = 0.75,
                       .legR = 0.016,
                       .knee = 1.1,
                       .fang = 0.0,
                       .eyes = 2,
                       .bodyZ = 0.38,
                       .ranged = true},
                      f);
    case U::Widow:
      return arachnid({.abdL = 0.36,
                       .abdW = 0.34,
                       .abdH = 0.34,
                       .cephL = 0.15,
                       .cephW = 0.14,
                       .pairs = 4,
                       .legLen = 0.6,
                       .legR = 0.024,
                       .knee = 0.8,
                       .fang = 0.06,
                       .eyes = 4,
                       .bodyZ = 0.26,
                       .ranged = true,
                       .hourglass = true},
                      f);
    case U::BroodMother:
      return arachnid({.abdL = 0.5,
                       .abdW = 0.42,
                       .abdH = 0.3,
                       .cephL = 0.2,
                       .cephW = 0.2,
                       .pairs = 4,
                       .legLen = 0.48,
                       .legR = 0.038,
                       .knee = 0.55,
                       .fang = 0.1,
                       .eyes = 8,
                       .bodyZ = 0.24,
                       .stripes = 3},
                      f);
    case U::TickRider:
      return arachnid({.abdL = 0.4,
                       .abdW = 0.36,
                       .abdH = 0.18,
                       .cephL = 0.13,
                       .cephW = 0.15,
                       .pairs = 4,
                       .legLen = 0.34,
                       .legR = 0.04,
                       .knee = 0.35,
                       .fang = 0.06,
                       .eyes = 2,
                       .rider = true,
                       .bodyZ = 0.16},
                      f);
    // With segs set the legs reach just half of legLen, here 0.18, and the team paint comes from
    // two of the four back plates instead of a shell.
    case U::Tardigrade:
      return arachnid({.abdL = 0.36,
                       .abdW = 0.3,
                       .abdH = 0.27,
                       .cephL = 0.18,
                       .cephW = 0.22,
                       .pairs = 4,
                       .legLen = 0.36,
                       .legR = 0.05,
                       .knee = 0.2,
                       .fang = 0.05,
                       .eyes = 2,
                       .segs = true,
                       .bodyZ = 0.24},
                      f);
    // Five leg pairs instead of four, spaced by a quarter of the way from front to back.
    case U::Goliath:
      return arachnid({.abdL = 0.48,
                       .abdW = 0.4,
                       .abdH = 0.3,
                       .cephL = 0.3,
                       .cephW = 0.26,
                       .pairs = 5,
                       .legLen = 0.55,
                       .legR = 0.045,
                       .knee = 0.6,
                       .fang = 0.18,
                       .eyes = 8,
                       .spikes = 3,
                       .bodyZ = 0.28,
                       .stripes = 2},
                      f);
    case U::Platelet:
      return cell(
          {.rx = 0.4, .ry = 0.34, .rz = 0.14, .nucleus = 0.08, .pods = 4, .bodyZ = 0.16, .worker = true}, f);
    case U::Phagocyte:
      return cell({.rx = 0.36,
                   .ry = 0.36,
                   .rz = 0.34,
                   .lobes = 3,
                   .nucleus = 0.14,
                   .pods = 4,
                   .arms = 2,
                   .bodyZ = 0.34},
                  f);
    // No pods, so nothing steps in the walk; the motion comes from the body's squeeze and its rise
    // and fall.
    case U::TCell:
      return cell(
          {.rx = 0.4, .ry = 0.4, .rz = 0.3, .nucleus = 0.18, .receptors = 6, .ranged = true, .bodyZ = 0.3},
          f);
    case U::Macrophage:
      return cell({.rx = 0.6,
                   .ry = 0.36,
                   .rz = 0.28,
                   .lobes = 7,
                   .nucleus = 0.18,
                   .pods = 6,
                   .granules = 8,
                   .bodyZ = 0.28},
                  f);
    // nucleus is set to 0 because the three raised lobes take its place.
    case U::Neutrophil:
      return cell({.rx = 0.42,
                   .ry = 0.24,
                   .rz = 0.22,
                   .nucleus = 0.0,
                   .cilia = 10,
                   .ciliaLen = 0.12,
                   .tail = 0.24,
                   .lobedNucleus = 3,
                   .ranged = true,
                   .bodyZ = 0.26},
                  f);
    case U::Dendritic:
      return cell(
          {.rx = 0.3, .ry = 0.28, .rz = 0.22, .nucleus = 0.12, .dendrites = 5, .flying = true, .bodyZ = 0.3},
          f);
    case U::BCell:
      return cell(
          {.rx = 0.4, .ry = 0.38, .rz = 0.28, .nucleus = 0.2, .pods = 3, .receptors = 10, .bodyZ = 0.3}, f);
    case U::WhiteBloodCell:
      return cell(
          {.rx = 0.46, .ry = 0.44, .rz = 0.38, .nucleus = 0.2, .cilia = 20, .ciliaLen = 0.18, .bodyZ = 0.4},
          f);
    case U::NaturalKiller:
      return cell({.rx = 0.32, .ry = 0.3, .rz = 0.3, .nucleus = 0.14, .pods = 4, .spikes = 10, .bodyZ = 0.32},
                  f);
    case U::MastCell:
      return cell({.rx = 0.27,
                   .ry = 0.27,
                   .rz = 0.44,
                   .nucleus = 0.12,
                   .granules = 26,
                   .tail = 0.3,
                   .flying = true,
                   .ranged = true,
                   .bodyZ = 0.3},
                  f);
    // The disc branch draws its own team beads and glowing centre, so the 0 for nucleus has no
    // effect on the picture.
    case U::Erythrocyte:
      return cell({.rx = 0.5, .ry = 0.5, .rz = 0.34, .nucleus = 0.0, .pods = 6, .disc = true, .bodyZ = 0.3},
                  f);
    // Turret and barrel have to be switched off explicitly, as their defaults are not 0.
    case U::Wrenchling:
      return machine({.loco = Wheels,
                      .L = 0.34,
                      .W = 0.24,
                      .H = 0.1,
                      .turret = 0,
                      .barrel = 0,
                      .claw = true,
                      .bodyZ = 0.1,
                      .pack = true},
                     f);
    case U::Clanker:
      return machine({.loco = Walker,
                      .L = 0.3,
                      .W = 0.36,
                      .H = 0.12,
                      .turret = 0.0,
                      .barrel = 0.0,
                      .claw = true,
                      .legs = 4,
                      .bodyZ = 0.18,
                      .blade = true},
                     f);
    case U::Buzzer:
      return machine({.loco = Rotors,
                      .L = 0.22,
                      .W = 0.18,
                      .H = 0.08,
                      .turret = 0.08,
                      .barrel = 0.18,
                      .rotors = 4,
                      .bodyZ = 0.08},
                     f);
    case U::Zapper:
      return machine({.loco = Wheels,
                      .L = 0.26,
                      .W = 0.26,
                      .H = 0.1,
                      .turret = 0,
                      .barrel = 0,
                      .coil = true,
                      .bodyZ = 0.1},
                     f);
    case U::Bugbot:
      return machine({.loco = Walker,
                      .L = 0.34,
                      .W = 0.2,
                      .H = 0.1,
                      .turret = 0,
                      .barrel = 0,
                      .legs = 6,
                      .bodyZ = 0.16,
                      .blade = true},
                     f);
    // The barrel is longer than half the chassis and so widens the model's bounds, which are what
    // the layout fits into the cell.
    case U::CtrlAltDelete:
      return machine({.loco = Treads,
                      .L = 0.46,
                      .W = 0.3,
                      .H = 0.1,
                      .turret = 0.18,
                      .barrel = 0.68,
                      .barrels = 1,
                      .bodyZ = 0.12},
                     f);
    case U::Overclocked:
      return machine({.loco = Wheels,
                      .L = 0.42,
                      .W = 0.22,
                      .H = 0.09,
                      .turret = 0.08,
                      .barrel = 0.16,
                      .barrels = 2,
                      .bodyZ = 0.1,
                      .blade = true},
                     f);
    case U::Mainframe:
      return machine({.loco = Treads,
                      .L = 0.4,
                      .W = 0.38,
                      .H = 0.26,
                      .turret = 0,
                      .barrel = 0.0,
                      .dish = true,
                      .bodyZ = 0.1},
                     f);
    // The swarm branch reads none of the size fields, so nothing else is given.
    case U::GreyGoo:
      return machine({.loco = Swarm}, f);
    case U::Selfwright:
      return machine({.loco = Walker,
                      .L = 0.36,
                      .W = 0.26,
                      .H = 0.16,
                      .turret = 0.2,
                      .barrel = 0.55,
                      .barrels = 2,
                      .legs = 6,
                      .bodyZ = 0.38,
                      .teamTurret = true},
                     f);
    // Rotors is set for the added height alone. The hull branch draws its own four rotors, so the
    // rotors count stays 0.
    case U::Dreadnought:
      return machine({.loco = Rotors, .L = 0.62, .W = 0.26, .H = 0.14, .hull = true, .bodyZ = 0.1}, f);
  }
  // Reached for a value outside the enum's listed cases, and gives a model without parts.
  return Model{};
}

}  // namespace

// A frame outside the valid range falls back to idle, so the builders below can count on 0 to 6.
Model UnitModel(unit::UnitType t, int frame) {
  if (frame < 0 || frame >= Frames) frame = 0;
  return unitModelOf(t, frame);
}

// ---- buildings ---------------------------------------------------------------------------

int BuildingFrames(building::BuildingType t) {
  using B = building::BuildingType;
  // These are exactly the types whose branch in BuildingModel uses the frame. A building that is
  // given movement there has to be listed here too, or just its frame 0 is ever written.
  switch (t) {
    case B::EggSac:
    case B::BoneMarrow:
    case B::Foundry:
    case B::NerveGanglion:
    case B::HemoglobinPump:
    case B::Antenna:
    case B::SilkMill:
    case B::Thymus:
    case B::AssemblyLine:
    case B::DrillRig:
      return 4;
    default:
      return 1;
  }
}

Model BuildingModel(building::BuildingType t, int frame) {
  using B = building::BuildingType;
  auto st = building::StatsFor(t);
  const double W = st.Width, H = st.Height;
  // Depth on the ground is foreshortened on screen by Squash, so dividing by it here makes the
  // drawn base as high as the footprint.
  const double hx = W / 2, hy = H / 2 / Squash;  // ground half-extents that cover the footprint on screen
  // Four frames give 0, 0.25, 0.5 and 0.75, and pulse then runs 0.5, 1, 0.5, 0. Buildings with a
  // single frame stay at phase 0.
  const double ph = frame / 4.0;
  const double pulse = 0.5 + 0.5 * std::sin(2 * kPi * ph);
  Model m;
  const int race = static_cast<int>(st.Race);
  // Taken from the shorter side, so a long footprint does not get an oversized structure: 100 × 80
  // gives 116.
  const double s = std::min(W, H) * 1.45;  // a size unit of the structures on the base
  // The race number picks palette and base. The round bases reach 1.42 times the half-extents,
  // since an ellipse needs at least √2, about 1.414, to cover the corners of the rectangle.
  if (race == 0) {
    ArachPal p;
    Material silk = mat(c8(214, 206, 224), 0.5, 30);
    Material flesh = mat(c8(92, 66, 104), 0.35, 24);
    // a mound of webbed chitin over the footprint
    // a low mound of chitin over the footprint, team-painted egg nodules around its rim
    m.ellipsoid({0, 0, 0}, hx * 1.42, hy * 1.42, s * 0.06, p.chitin);
    m.ellipsoid({0, 0, s * 0.02}, hx * 1.1, hy * 1.1, s * 0.07, p.chitinLight);
    // The nodules sit just inside the edge of the lower mound, half a step round so that none
    // points straight ahead.
    for (int i = 0; i < 10; ++i) {
      double a = 2 * kPi * (i + 0.5) / 10;
      m.ellipsoid({std::cos(a) * hx * 1.08, std::sin(a) * hy * 1.08, s * 0.04}, s * 0.07, s * 0.07, s * 0.06,
                  teamMat());
    }
    // The structures mix two measures: positions mostly follow hx and hy and so stretch with the
    // footprint, while thicknesses and heights follow s and keep their shape. A type of another
    // race falls to the default and leaves the bare base.
    switch (t) {
      case B::EggSac:
        for (int i = 0; i < 7; ++i) {
          // The first sac stands in the centre and the other six around it. Just the centre one
          // swells, by up to 4 %.
          double a = 2.399 * i, r = i == 0 ? 0 : 0.45;
          double k = 1 + (i == 0 ? 0.04 * pulse : 0);
          m.ellipsoid({std::cos(a) * hx * r, std::sin(a) * hy * r, s * 0.22}, s * 0.18 * k, s * 0.16 * k,
                      s * 0.22 * k, i % 2 ? silk : flesh);
        }
        m.ellipsoid({0, 0, s * 0.42}, s * 0.06, s * 0.06, s * 0.06, p.eye);
        break;
      case B::SilkMill:
        m.ellipsoid({-hx * 0.2, 0, s * 0.25}, s * 0.3, s * 0.28, s * 0.26, flesh);
        for (int i = 0; i < 3; ++i) {
          // The strands turn by a third of a circle over the whole cycle. Three strands look the
          // same after a third, so the loop closes without a jump.
          double a = 2 * kPi * (i / 3.0 + ph / 3);
          m.capsule({-hx * 0.2, 0, s * 0.45}, {std::cos(a) * hx * 0.8, std::sin(a) * hy * 0.6, s * 0.1},
                    s * 0.025, silk);
        }
        m.ellipsoid({hx * 0.35, hy * 0.3, s * 0.18}, s * 0.12, s * 0.12, s * 0.14, silk);
        break;
      case B::VenomGland:
        m.ellipsoid({0, 0, s * 0.3}, s * 0.26, s * 0.24, s * 0.3, flesh);
        m.ellipsoid({0, 0, s * 0.55}, s * 0.1, s * 0.1, s * 0.1, p.venom);
        break;
      case B::WebTrap:
        for (int i = 0; i < 6; ++i) {
          double a = kPi * i / 3;
          m.capsule({0, 0, s * 0.35}, {std::cos(a) * hx * 0.95, std::sin(a) * hy * 0.95, s * 0.06}, s * 0.018,
                    silk);
        }
        m.ellipsoid({0, 0, s * 0.35}, s * 0.1, s * 0.1, s * 0.08, p.chitinLight);
        m.ellipsoid({s * 0.06, 0, s * 0.4}, s * 0.03, s * 0.03, s * 0.03, p.eye);
        break;
      case B::CocoonCluster:
        for (int i = 0; i < 4; ++i) {
          double a = kPi / 2 * i + 0.4;
          m.ellipsoidAlong({std::cos(a) * hx * 0.35, std::sin(a) * hy * 0.35, s * 0.28}, {0.3, 0.1, 1},
                           s * 0.26, s * 0.12, s * 0.12, silk);
        }
        break;
      case B::SilkExtractor:
        m.box({0, 0, s * 0.2}, s * 0.2, s * 0.2, s * 0.2, flesh, 0.6);
        m.capsule({0, 0, s * 0.4}, {0, 0, s * 0.7}, s * 0.06, silk);
        m.ellipsoid({0, 0, s * 0.74}, s * 0.06, s * 0.06, s * 0.05, p.venom);
        break;
      case B::NerveGanglion:
        m.ellipsoid({0, 0, s * 0.28}, s * 0.3, s * 0.26, s * 0.22, flesh);
        for (int i = 0; i < 5; ++i) {
          double a = 2 * kPi * i / 5;
          m.capsule({0, 0, s * 0.3}, {std::cos(a) * hx * 0.85, std::sin(a) * hy * 0.85, s * 0.05}, s * 0.03,
                    p.bone);
        }
        // Width and depth grow with the pulse from 0.08 to 0.10 of s, while the height stays the
        // same.
        m.ellipsoid({0, 0, s * 0.45}, s * (0.08 + 0.02 * pulse), s * (0.08 + 0.02 * pulse), s * 0.08, p.eye);
        break;
      case B::SpitterNest:
        m.ellipsoid({0, 0, s * 0.22}, s * 0.26, s * 0.26, s * 0.2, flesh);
        m.capsule({0, 0, s * 0.3}, {s * 0.3, 0, s * 0.55}, s * 0.07, p.chitinLight);
        m.ellipsoid({s * 0.33, 0, s * 0.58}, s * 0.06, s * 0.06, s * 0.06, p.venom);
        break;
      default:
        break;
    }
  } else if (race == 1) {
    CellPal p;
    // a pad of tissue over the footprint with a team-painted membrane ring
    m.ellipsoid({0, 0, 0}, hx * 1.42, hy * 1.42, s * 0.06, p.deep);
    // Three stacked discs, each smaller and a little higher than the one below. The team colour
    // shows as the ring between 1.0 and 1.16.
    m.ellipsoid({0, 0, s * 0.01}, hx * 1.16, hy * 1.16, s * 0.07, teamMat());
    m.ellipsoid({0, 0, s * 0.02}, hx * 1.0, hy * 1.0, s * 0.08, p.membrane);
    switch (t) {
      case B::BoneMarrow:
        m.box({0, 0, s * 0.22}, hx * 0.55, hy * 0.5, s * 0.12, mat(c8(226, 210, 184), 0.3, 18));
        for (int i = 0; i < 6; ++i) {
          double a = 2 * kPi * i / 6;
          // The index shifts the phase, so the six cells swell one after another, by up to 10 %.
          double k = 1 + 0.1 * std::sin(2 * kPi * ph + i);
          m.ellipsoid({std::cos(a) * hx * 0.35, std::sin(a) * hy * 0.35, s * 0.4}, s * 0.1 * k, s * 0.1 * k,
                      s * 0.08 * k, p.membrane);
        }
        m.ellipsoid({0, 0, s * 0.45}, s * 0.1, s * 0.1, s * 0.08, p.nucleus);
        break;
      case B::StemCellCluster:
        for (int i = 0; i < 5; ++i) {
          double a = 2.399 * i;
          m.ellipsoid({std::cos(a) * hx * 0.35, std::sin(a) * hy * 0.3, s * 0.25}, s * 0.16, s * 0.16,
                      s * 0.16, i % 2 ? p.membrane : p.pink);
        }
        m.ellipsoid({0, 0, s * 0.4}, s * 0.06, s * 0.06, s * 0.06, p.nucleus);
        break;
      case B::AntibodyLab:
        m.ellipsoid({0, 0, s * 0.25}, s * 0.32, s * 0.3, s * 0.22, p.membrane);
        for (int i = 0; i < 4; ++i) {
          double a = 2 * kPi * i / 4 + 0.5;
          // Each stalk starts on top of the body and goes straight up; the second piece begins at
          // its end and leans outwards.
          V3 b{std::cos(a) * s * 0.2, std::sin(a) * s * 0.2, s * 0.4};
          m.capsule(b, b + V3{0, 0, s * 0.18}, s * 0.02, p.pink);
          m.capsule(b + V3{0, 0, s * 0.18}, b + V3{std::cos(a) * s * 0.1, std::sin(a) * s * 0.1, s * 0.28},
                    s * 0.02, p.granule);
        }
        m.ellipsoid({0, 0, s * 0.44}, s * 0.07, s * 0.07, s * 0.05, p.nucleus);
        break;
      case B::ClotBarricade:
        for (int i = 0; i < 5; ++i) {
          // Five clots from -0.7 to 0.7 of the half-width, set alternately to the front and back
          // so the wall looks uneven but has no gaps along its line.
          m.ellipsoid({-hx * 0.7 + i * hx * 0.35, (i % 2 ? 0.1 : -0.1) * hy, s * 0.2}, s * 0.16, s * 0.2,
                      s * 0.22, i % 2 ? p.deep : p.membrane);
        }
        m.ellipsoid({0, 0, s * 0.36}, s * 0.05, s * 0.05, s * 0.05, p.nucleus);
        break;
      case B::CapillaryHub:
        m.ellipsoid({0, 0, s * 0.2}, s * 0.22, s * 0.22, s * 0.14, p.membrane);
        for (int i = 0; i < 4; ++i) {
          double a = kPi / 2 * i;
          m.capsule({0, 0, s * 0.22}, {std::cos(a) * hx * 0.95, std::sin(a) * hy * 0.95, s * 0.06}, s * 0.05,
                    p.deep);
        }
        m.ellipsoid({0, 0, s * 0.34}, s * 0.07, s * 0.07, s * 0.05, p.nucleus);
        break;
      case B::HemoglobinPump: {
        // Swells by 8 % at the height of the pulse. The two vessels and the light keep their
        // places, so the motion reads as a beat of the body.
        double k = 1 + 0.08 * pulse;
        m.ellipsoid({0, 0, s * 0.3}, s * 0.28 * k, s * 0.26 * k, s * 0.28 * k, p.membrane);
        m.capsule({s * 0.1, 0, s * 0.5}, {s * 0.2, 0, s * 0.72}, s * 0.06, p.deep);
        m.capsule({-s * 0.12, 0, s * 0.48}, {-s * 0.22, s * 0.05, s * 0.66}, s * 0.05, p.deep);
        m.ellipsoid({0, -s * 0.15, s * 0.4}, s * 0.06, s * 0.05, s * 0.06, p.nucleus);
        break;
      }
      case B::LymphNode:
        m.ellipsoidAlong({0, 0, s * 0.22}, {1, 0.4, 0}, s * 0.36, s * 0.22, s * 0.2, p.pink);
        m.ellipsoid({0, 0, s * 0.4}, s * 0.08, s * 0.08, s * 0.05, p.nucleus);
        break;
      case B::Thymus:
        // Runs for -1 and 1 alone: two lobes mirrored about the middle, leaning apart.
        for (int i = -1; i <= 1; i += 2) {
          m.ellipsoidAlong({i * hx * 0.3, 0, s * 0.28}, {0.2 * i, 1, 0.3}, s * 0.36, s * 0.2, s * 0.24,
                           p.membrane);
        }
        m.ellipsoid({0, 0, s * 0.45}, s * (0.07 + 0.02 * pulse), s * (0.07 + 0.02 * pulse), s * 0.06,
                    p.nucleus);
        break;
      default:
        break;
    }
  } else {
    MachPal p;
    // a steel deck over the footprint with team-painted edge stripes
    m.box({0, 0, s * 0.03}, hx, hy, s * 0.03, p.dark);
    // The base here is a box with the footprint's own half-extents, so unlike the round mounds it
    // needs no extra size to reach the corners.
    m.box({0, 0, s * 0.07}, hx * 0.94, hy * 0.94, s * 0.02, mat(c8(84, 94, 106), 0.3, 20));
    for (int sd = -1; sd <= 1; sd += 2) {
      m.box({0, sd * hy * 0.86, s * 0.09}, hx * 0.9, hy * 0.05, s * 0.015, teamMat());
      m.box({sd * hx * 0.86, 0, s * 0.09}, hx * 0.05, hy * 0.78, s * 0.015, teamMat());
    }
    switch (t) {
      case B::Foundry:
        m.box({-hx * 0.1, 0, s * 0.3}, hx * 0.55, hy * 0.55, s * 0.18, p.steel);
        for (int i = 0; i < 2; ++i) {
          V3 b{hx * 0.4, (i ? 1 : -1) * hy * 0.3, s * 0.2};
          m.capsule(b, b + V3{0, 0, s * 0.42}, s * 0.06, p.brass);
          // Compared as i == (frame % 2), so the two chimneys fire in turn: the first in frames 0
          // and 2, the second in 1 and 3.
          m.ellipsoid(b + V3{0, 0, s * 0.46}, s * 0.05, s * 0.05, s * 0.02,
                      i == frame % 2 ? p.flash : p.dark);
        }
        m.box({-hx * 0.1, 0, s * 0.5}, s * 0.1, hy * 0.4, s * 0.03, p.light);
        break;
      case B::AssemblyLine:
        m.box({0, 0, s * 0.2}, hx * 0.8, hy * 0.35, s * 0.08, p.steel);
        for (int i = 0; i < 4; ++i) {
          // Items move a quarter of their spacing per frame, and the remainder returns one that
          // passes the end. The last item in frame 3 would be at 1.6875 × hx and comes back at
          // 0.0875.
          double x = -hx * 0.7 + std::fmod(i * hx * 0.45 + ph * hx * 0.45, hx * 1.6);
          m.box({x, 0, s * 0.32}, s * 0.05, s * 0.05, s * 0.04, p.brass);
        }
        m.box({hx * 0.5, -hy * 0.5, s * 0.35}, s * 0.12, s * 0.12, s * 0.22, p.steel);
        m.ellipsoid({hx * 0.5, -hy * 0.5, s * 0.6}, s * 0.04, s * 0.04, s * 0.04, p.light);
        break;
      case B::RAndDBay:
        m.box({0, 0, s * 0.22}, hx * 0.6, hy * 0.6, s * 0.1, p.steel);
        m.ellipsoid({0, 0, s * 0.34}, s * 0.22, s * 0.22, s * 0.18, mat(c8(150, 220, 235), 0.9, 60));
        m.ellipsoid({0, 0, s * 0.36}, s * 0.07, s * 0.07, s * 0.07, p.light);
        break;
      case B::Firewall:
        m.box({0, 0, s * 0.25}, hx * 0.85, hy * 0.3, s * 0.2, p.steel);
        for (int i = 0; i < 4; ++i) {
          m.box({-hx * 0.6 + i * hx * 0.4, 0, s * 0.5}, s * 0.05, hy * 0.32, s * 0.06, p.brass);
        }
        m.box({0, -hy * 0.32, s * 0.25}, hx * 0.6, s * 0.01, s * 0.04, p.light);
        break;
      case B::BatteryBank:
        for (int i = 0; i < 3; ++i) {
          // Cells at -0.5, 0 and 0.5 of the half-width. The light is set a little above the
          // capsule's end so that it shows on the rounded cap.
          V3 b{-hx * 0.5 + i * hx * 0.5, 0, s * 0.15};
          m.capsule(b, b + V3{0, 0, s * 0.3}, s * 0.12, p.steel);
          m.ellipsoid(b + V3{0, 0, s * 0.44}, s * 0.05, s * 0.05, s * 0.03, p.light);
        }
        break;
      case B::DrillRig:
        m.box({0, 0, s * 0.2}, s * 0.28, s * 0.28, s * 0.1, p.steel);
        for (int i = 0; i < 4; ++i) {
          double a = kPi / 2 * i;
          // The four legs start at the corners of a cross and meet at one point, under the light.
          m.capsule({std::cos(a) * s * 0.25, std::sin(a) * s * 0.25, s * 0.25}, {0, 0, s * 0.85}, s * 0.025,
                    p.brass);
        }
        // The bit moves up and down once per cycle and turns by 45° per frame. Half a turn over
        // the cycle brings its square section back to where it began.
        m.box({0, 0, s * (0.45 + 0.05 * std::sin(2 * kPi * ph))}, s * 0.06, s * 0.06, s * 0.2, p.dark,
              ph * kPi);
        m.ellipsoid({0, 0, s * 0.88}, s * 0.04, s * 0.04, s * 0.04, p.light);
        break;
      case B::ServerRack:
        m.box({0, 0, s * 0.35}, hx * 0.45, hy * 0.4, s * 0.3, p.dark);
        for (int i = 0; i < 4; ++i) {
          // Rows of lights on the front face, lit and brass in turn; the slight offset past the
          // cabinet's face keeps them from being buried in it.
          m.box({hx * 0.46, 0, s * (0.15 + i * 0.13)}, s * 0.01, hy * 0.3, s * 0.015,
                i % 2 ? p.light : p.brass);
        }
        break;
      case B::Antenna:
        m.box({0, 0, s * 0.18}, s * 0.2, s * 0.2, s * 0.08, p.steel);
        m.capsule({0, 0, s * 0.2}, {0, 0, s * 0.9}, s * 0.03, p.brass);
        for (int i = 0; i < 3; ++i) {
          // Bars get shorter towards the top, 0.2, 0.15 and 0.1 of s, and turn together by 22.5°
          // per frame.
          m.box({0, 0, s * (0.45 + i * 0.15)}, s * 0.2 - i * s * 0.05, s * 0.015, s * 0.01, p.steel,
                ph * kPi / 2);
        }
        // The tip alternates between two glowing colours, so it blinks from frame to frame.
        m.ellipsoid({0, 0, s * 0.93}, s * 0.05, s * 0.05, s * 0.05, frame % 2 ? p.light : p.flash);
        break;
      default:
        break;
    }
  }
  return m;
}

// Sizes are plain world pixels, not shares of a footprint as for buildings, and there is one
// frame. Any number other than 0 gives the second node.
Model NodeModel(int node) {
  Model m;
  if (node == 0) {
    // energy: a cluster of glowing crystals on a rock
    Material rock = mat(c8(70, 64, 84), 0.2, 12);
    m.ellipsoid({0, 0, 4}, 32, 28, 12, rock);
    for (int i = 0; i < 5; ++i) {
      double a = 2.399 * i;
      double r = i == 0 ? 0 : 14;
      // One tall crystal of 56 stands in the middle, with four around it that step down from 35 to
      // 26, so the cluster has a clear peak.
      double h = i == 0 ? 56 : 38 - i * 3;
      V3 b{std::cos(a) * r, std::sin(a) * r * 0.8, 6};
      Prim q;
      q.shape = Shape::Ellipsoid;
      q.c = b + V3{std::cos(a) * 3, std::sin(a) * 3, h * 0.5};
      q.ax = {6, 0, 0};
      q.ay = {0, 6, 0};
      // The long axis leans outwards for the outer crystals and stays upright for the middle one,
      // where i is 0.
      q.az = {std::cos(a) * (i ? 6 : 0), std::sin(a) * (i ? 6 : 0), h * 0.55};
      q.m = glowMat(c8(90, 220, 255), 0.6);
      // Replaces the half-strength surface colour that glowMat sets, so the crystals stay bright
      // where they emit little light. This has to come after the assignment above.
      q.m.col = c8(70, 170, 230);
      q.m.shine = 0.9;
      q.m.gloss = 50;
      m.prims.push_back(q);
    }
  } else {
    // biomass: a pulsing clump of green flesh
    Material flesh = mat(c8(96, 170, 70), 0.45, 24);
    Material dark = mat(c8(50, 104, 46), 0.3, 18);
    m.ellipsoid({0, 0, 6}, 30, 26, 14, dark);
    // One lump in the middle, higher and taller than the six around it, which alternate in colour
    // so that they stand out from each other.
    for (int i = 0; i < 7; ++i) {
      double a = 2.399 * i;
      double r = i == 0 ? 0 : 15;
      m.ellipsoid({std::cos(a) * r, std::sin(a) * r * 0.8, i == 0 ? 26.0 : 16.0}, 12, 11, i == 0 ? 16 : 12,
                  i % 2 ? flesh : dark);
    }
    m.ellipsoid({0, 0, 42}, 5, 5, 5, glowMat(c8(190, 255, 120), 0.7));
  }
  return m;
}

}  // namespace corv::artgen
