// The selection panels the goldens and the review pictures show: one veteran unit digesting its
// prey, structures training, researching, rising and unpowered, a group too large for the grid,
// and the overview.
#pragma once

#include <string>
#include <vector>

#include "internal/engine/hud/hud_readouts.h"
#include "internal/engine/hud/notes.h"
#include "internal/engine/hud/selview.h"

namespace corv::hud::selscenes {

using building::BuildingType;
using unit::UnitType;

// The name ends up in picture file names and in the failure trace, so it must be unique within the
// list. The golden test builds its HUD from race, while the review test ignores it and paints the
// scene under three races.
struct scene {
  std::string name;
  unit::Race race;
  selView view;
};

// Reads its numbers from the stats table, so a balance change also alters the committed pictures.
// Health multiplies before it divides to keep the integer result close: 45 hit points give 315 /
// 10 = 31, where 7 / 10 first would give 0.
inline selView card(UnitType t) {
  selView v;
  v.kind = selUnit;
  v.own = true;
  v.utype = t;
  const unit::Stats s = unit::StatsFor(t);
  v.maxHP = s.MaxHP;
  v.hp = s.MaxHP * 7 / 10;
  v.armour = s.Armor;
  v.attack = s.Attack;
  v.rng = s.AttackRange;
  v.speed = s.Speed;
  return v;
}

// Stands for a finished structure, with the same fixed armour of 2 that buildingView fills in.
// Scenes that need another state overwrite fields afterwards.
inline selView structure(BuildingType b) {
  selView v;
  v.kind = selBuilding;
  v.own = true;
  v.btype = b;
  v.maxHP = building::StatsFor(b).MaxHP;
  v.hp = v.maxHP * 9 / 10;
  v.armour = 2;
  v.attack = building::StatsFor(b).Attack;
  v.rng = building::StatsFor(b).AttackRange;
  v.built = 1;
  return v;
}

inline selView veteranDigesting() {
  selView v = card(UnitType::Widow);
  v.rank = unit::Rank::Veteran;
  v.hasMeal = true;
  v.meal = UnitType::Clanker;
  v.mealPct = 35;
  v.notes = {{"Webbed 4s", kNoteWebbed}, {"On high ground: +25% range", kNoteHighGround}};
  return v;
}

// The order matters: the review test takes the group as element 5, so a scene inserted before it
// would change which panel that test enlarges and trims to twelve tiles.
inline std::vector<scene> all() {
  std::vector<scene> out;
  out.push_back({"unit", unit::Race::Rivuziva, veteranDigesting()});

  selView training = structure(BuildingType::CocoonCluster);
  training.producer = true;
  training.maxQueue = 5;
  training.queue = {UnitType::Spiderling, UnitType::Spinnerette, UnitType::Spiderling};
  training.progress = 0.62;
  training.remaining = 9.4;
  out.push_back({"training", unit::Race::Rivuziva, training});

  selView research = structure(BuildingType::AntibodyLab);
  research.researching = true;
  research.upgrade = upgrade::UpgradeType::AntibodyPotency;
  research.researchLevel = 1;
  // Dereferenced without a check, so the upgrade chosen above must have a definition.
  research.maxLv = upgrade::DefinitionFor(research.upgrade)->MaxLevel;
  research.progress = 0.3;
  research.remaining = 41;
  out.push_back({"research", unit::Race::RirudiViruzezo, research});

  selView rising = structure(BuildingType::BoneMarrow);
  rising.built = 0.4;
  // Replaces the nine tenths set by structure(), so that health matches the 40 % built.
  rising.hp = rising.maxHP * 4 / 10;
  out.push_back({"construction", unit::Race::RirudiViruzezo, rising});

  selView dark = structure(BuildingType::AssemblyLine);
  dark.unpowered = true;
  dark.producer = true;
  dark.maxQueue = 5;
  out.push_back({"unpowered", unit::Race::Vavuzoviv, dark});

  selView group;
  group.kind = selGroup;
  group.own = true;
  const UnitType types[] = {UnitType::Clanker, UnitType::Buzzer, UnitType::Zapper, UnitType::Wrenchling};
  for (int i = 0; i < 40; ++i) {
    // Remainders 0 to 2 pick the first type, 3 and 4 the second, 5 the third and 6 the fourth.
    // Forty members therefore split into 18, 12, 5 and 5, which gives the sort clearly different
    // counts.
    const UnitType t = types[i % 7 < 3 ? 0 : i % 7 < 5 ? 1 : i % 7 < 6 ? 2 : 3];
    const int maxHP = unit::StatsFor(t).MaxHP;
    // Mostly hale, some hurt, a few nearly dead.
    const int hp = i % 5 == 4 ? maxHP / 5 : i % 4 == 1 ? maxHP / 2 : maxHP;
    group.tiles.push_back({static_cast<uint64_t>(300 + i), t, hp, maxHP});
  }
  // Must run before front() is read, as in groupView: the group's type is that of the first sorted
  // tile.
  sortTiles(group.tiles);
  group.utype = group.tiles.front().typ;
  out.push_back({"group40", unit::Race::Vavuzoviv, group});

  selView ov;
  ov.kind = selOverview;
  ov.own = true;
  ov.army = 23;
  ov.workers = 14;
  ov.structures = 9;
  ov.busy = 3;
  out.push_back({"overview", unit::Race::Rivuziva, ov});
  return out;
}

// The unit types whose icons the scenes show.
inline std::vector<UnitType> iconTypes() {
  return {UnitType::Spiderling, UnitType::Spinnerette, UnitType::BCell,     UnitType::Clanker,
          UnitType::Buzzer,     UnitType::Zapper,      UnitType::Wrenchling};
}

}  // namespace corv::hud::selscenes
