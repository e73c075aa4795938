// The fields of each record a save or a view packet carries, listed once: its name in the JSON
// form, its member, and how the view packet writes it. The JSON writer and reader and the view
// codec all walk these lists, so a new field is one line here. The JSON form writes every field
// in list order under its name, choosing the number's form by the member's type; the view packet
// writes a record step by step (see Wire) and leaves out what it marks none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/domain/world/members.h"
#include "internal/domain/world/world.h"

namespace corv::world::fields {

// How the view packet codes one field. By type, "plain" is: a signed whole number or enumeration
// zig-zag, an unsigned one as it is, a float in the quarter-unit code, a boolean as a byte, an
// optional record as a presence byte and the record, a list as its length and its records.
enum class Code : uint8_t {
  none,          // not sent
  plain,         // as its type says
  bit,           // one bit of the flag byte its step writes; bits in list order from the lowest
  delta,         // the difference from the previous record's, zig-zag
  quarterDelta,  // in quarter units, the difference from the previous record's, zig-zag
  whole,         // rounded to whole units, zig-zag
  tenths,        // rounded to tenths, zig-zag
  tenthsUp,      // a countdown in tenths rounded up, never below 0
  quarters,      // rounded to quarter units, zig-zag
  timerUp,       // a countdown as a byte of twentieths of a second, rounded up
  timerDown,     // the same, rounded down
  ownerOnly,     // plain on the viewer's own records, its zero value on anybody else's
};

// What the JSON form makes of an empty map or list, where it is not written as it is.
enum class Empty : uint8_t {
  asIs,
  null,     // written null
  omitted,  // the member left out
};

// How a field is written. In the view packet a record goes step by step, each step in list
// order; a shared field goes instead into the profile that alike units share (units only).
struct Wire {
  Code code = Code::plain;
  uint8_t step = 0;
  bool shared = false;
  Empty empty = Empty::asIs;

  constexpr Wire at(uint8_t s) const { return {code, s, shared, empty}; }
};

inline constexpr Wire none{Code::none}, plain{Code::plain}, bit{Code::bit}, delta{Code::delta},
    quarterDelta{Code::quarterDelta}, whole{Code::whole}, tenths{Code::tenths}, quarters{Code::quarters},
    tenthsUp{Code::tenthsUp}, timerUp{Code::timerUp}, timerDown{Code::timerDown}, ownerOnly{Code::ownerOnly},
    shared{Code::plain, 0, true}, sharedBit{Code::bit, 1, true},
    nullWhenEmpty{Code::none, 0, false, Empty::null}, omitWhenEmpty{Code::none, 0, false, Empty::omitted};

template <typename R, typename T>
struct Field {
  std::string_view name;
  T R::*member;
  Wire wire;
};

template <typename R, typename T>
constexpr Field<R, T> field(std::string_view name, T R::*member, Wire wire = plain) {
  return {name, member, wire};
}

// ---- the lists ----

inline constexpr auto kGut = std::tuple{
    field("Type", &unit::Gut::Type),           field("Owner", &unit::Gut::Owner),
    field("HP", &unit::Gut::HP, none),         field("Left", &unit::Gut::Left, tenths),
    field("Total", &unit::Gut::Total, tenths),
};

// A unit in the packet: its ID, its profile's number, its place, hit points, the flag byte of
// its state, its counts, what it is digesting and its timers.
inline constexpr auto kUnit = std::tuple{
    field("ID", &unit::Unit::ID, delta),
    field("Type", &unit::Unit::Type, shared),
    field("Race", &unit::Unit::Race, shared),
    field("OwnerID", &unit::Unit::OwnerID, shared),
    field("X", &unit::Unit::X, quarterDelta.at(1)),
    field("Y", &unit::Unit::Y, quarterDelta.at(1)),
    field("HP", &unit::Unit::HP, plain.at(2)),
    field("MaxHP", &unit::Unit::MaxHP, shared),
    field("Speed", &unit::Unit::Speed, shared),
    field("BaseSpeed", &unit::Unit::BaseSpeed, shared),
    field("Attack", &unit::Unit::Attack, shared),
    field("Range", &unit::Unit::Range, shared),
    field("Width", &unit::Unit::Width, shared),
    field("Height", &unit::Unit::Height, shared),
    field("MaxCargo", &unit::Unit::MaxCargo, shared),
    field("CargoType", &unit::Unit::CargoType, plain.at(4)),
    field("CargoAmount", &unit::Unit::CargoAmount, plain.at(4)),
    field("Sight", &unit::Unit::Sight, shared),
    field("Alive", &unit::Unit::Alive, bit.at(3)),
    field("Size", &unit::Unit::Size, shared),
    field("Armor", &unit::Unit::Armor, shared),
    field("Damage", &unit::Unit::Damage, shared),
    field("Flying", &unit::Unit::Flying, sharedBit),
    field("TargetsGround", &unit::Unit::TargetsGround, sharedBit),
    field("TargetsAir", &unit::Unit::TargetsAir, sharedBit),
    field("Cloaked", &unit::Unit::Cloaked, bit.at(3)),
    field("Detects", &unit::Unit::Detects, sharedBit),
    field("Revealed", &unit::Unit::Revealed, timerUp.at(6)),
    field("KillBonus", &unit::Unit::KillBonus, plain.at(4)),
    field("Gut", &unit::Unit::Gut, plain.at(5)),
    field("XP", &unit::Unit::XP, plain.at(4)),
    field("Replicated", &unit::Unit::Replicated, bit.at(3)),
    field("SinceHit", &unit::Unit::SinceHit, timerDown.at(6)),
    field("StillFor", &unit::Unit::StillFor, timerDown.at(6)),
    field("Braced", &unit::Unit::Braced, bit.at(3)),
    field("DirtyMask", &unit::Unit::DirtyMask, none),
};

inline constexpr auto kPoint = std::tuple{
    field("X", &pathfinding::Point::X),
    field("Y", &pathfinding::Point::Y),
};

inline constexpr auto kCommand = std::tuple{
    field("Type", &command::Command::Type),
    field("TargetX", &command::Command::TargetX, quarters),
    field("TargetY", &command::Command::TargetY, quarters),
    field("TargetID", &command::Command::TargetID),
    field("BuildType", &command::Command::BuildType),
    // A path not yet planned is absent; the packet carries no paths.
    field("Path", &command::Command::Path, nullWhenEmpty),
    field("OriginX", &command::Command::OriginX, quarters),
    field("OriginY", &command::Command::OriginY, quarters),
};

inline constexpr auto kAttackState = std::tuple{
    field("CooldownLeft", &combat::AttackState::CooldownLeft, none),
};

// A view carries a node's ID and the amount its viewer knows; the rest comes with the map.
inline constexpr auto kNode = std::tuple{
    field("ID", &resource::Node::ID, delta),  field("Type", &resource::Node::Type, none),
    field("X", &resource::Node::X, none),     field("Y", &resource::Node::Y, none),
    field("Amount", &resource::Node::Amount), field("DirtyMask", &resource::Node::DirtyMask, none),
};

// Where another player's building sends its units is that player's secret.
inline constexpr auto kBuilding = std::tuple{
    field("ID", &building::Building::ID),
    field("Type", &building::Building::Type),
    field("Race", &building::Building::Race),
    field("OwnerID", &building::Building::OwnerID),
    field("X", &building::Building::X),
    field("Y", &building::Building::Y),
    field("HP", &building::Building::HP),
    field("MaxHP", &building::Building::MaxHP),
    field("Width", &building::Building::Width),
    field("Height", &building::Building::Height),
    field("BuiltPercent", &building::Building::BuiltPercent),
    field("BuildTime", &building::Building::BuildTime),
    field("Sight", &building::Building::Sight),
    field("Alive", &building::Building::Alive),
    field("RallySet", &building::Building::RallySet, ownerOnly),
    field("RallyX", &building::Building::RallyX, ownerOnly),
    field("RallyY", &building::Building::RallyY, ownerOnly),
    field("RallyNodeID", &building::Building::RallyNodeID, ownerOnly),
    field("Spread", &building::Building::Spread),
    field("DirtyMask", &building::Building::DirtyMask, none),
};

inline constexpr auto kQueueItem = std::tuple{
    field("UnitType", &production::QueueItem::UnitType),
    field("TimeTotal", &production::QueueItem::TimeTotal),
    field("TimeElapsed", &production::QueueItem::TimeElapsed),
};

inline constexpr auto kProducer = std::tuple{
    field("BuildingID", &production::Producer::BuildingID),
    field("Queue", &production::Producer::Queue, plain.at(1)),
    field("MaxQueue", &production::Producer::MaxQueue),
};

inline constexpr auto kResources = std::tuple{
    field("Energy", &resource::PlayerResources::Energy),
    field("Biomass", &resource::PlayerResources::Biomass),
    field("CurrentSupply", &resource::PlayerResources::CurrentSupply),
    field("MaxSupply", &resource::PlayerResources::MaxSupply),
};

inline constexpr auto kStats = std::tuple{
    field("UnitsTrained", &PlayerStats::UnitsTrained, none),
    field("UnitsLost", &PlayerStats::UnitsLost, none),
    field("StructuresBuilt", &PlayerStats::StructuresBuilt, none),
    field("StructuresLost", &PlayerStats::StructuresLost, none),
    field("Gathered", &PlayerStats::Gathered, none),
    field("PeakArmy", &PlayerStats::PeakArmy, none),
};

inline constexpr auto kBlocker = std::tuple{
    field("X", &Blocker::X, none),
    field("Y", &Blocker::Y, none),
    field("R", &Blocker::R, none),
};

inline constexpr auto kPlateau = std::tuple{
    field("Outline", &Plateau::Outline, none),
};

inline constexpr auto kCombatEvent = std::tuple{
    field("AttackerID", &state::CombatEvent::AttackerID),
    field("TargetID", &state::CombatEvent::TargetID),
};

inline constexpr auto kAbilityCast = std::tuple{
    field("Type", &AbilityCast::Type),
    field("X", &AbilityCast::X),
    field("Y", &AbilityCast::Y),
    field("Radius", &AbilityCast::Radius),
    field("OwnerID", &AbilityCast::OwnerID),
};

inline constexpr auto kUpgradeStatus = std::tuple{
    field("Level", &upgrade::UpgradeStatus::Level),
    field("Research", &upgrade::UpgradeStatus::Research),
};

inline constexpr auto kResearchJob = std::tuple{
    field("Type", &ResearchJob::Type),
    field("OwnerID", &ResearchJob::OwnerID),
    field("Elapsed", &ResearchJob::Elapsed),
    field("Total", &ResearchJob::Total),
};

// A timed effect on a unit. Effects are not saved (a loaded world starts without them): only the
// view carries them.
inline constexpr auto kEffect = std::tuple{
    field("Type", &ability::Effect::Type),
    field("Remaining", &ability::Effect::Remaining, tenthsUp),
    field("Power", &ability::Effect::Power),
};

// Strands and canopies are drawn, not simulated, on the client: whole units are enough.
inline constexpr auto kStrand = std::tuple{
    field("X", &Strand::X, whole),
    field("Y", &Strand::Y, whole),
    field("Owner", &Strand::Owner),
    field("Left", &Strand::Left, timerDown),
};

inline constexpr auto kCanopy = std::tuple{
    field("X", &Canopy::X, whole),  field("Y", &Canopy::Y, whole),        field("R", &Canopy::R, whole),
    field("Owner", &Canopy::Owner), field("Left", &Canopy::Left, tenths),
};

// The world itself: the save's top level. It never goes into a view whole (the view is built
// from it by the visibility rules), so its list says nothing of the packet. The grid has no saved
// state of its own and the fog only its size.
inline constexpr auto kWorld = std::tuple{
    field("WorldW", &World::WorldW),
    field("WorldH", &World::WorldH),
    field("Units", &World::Units),
    field("Commands", &World::Commands),
    field("AttackStates", &World::AttackStates),
    field("Nodes", &World::Nodes),
    field("Buildings", &World::Buildings),
    field("Producers", &World::Producers),
    field("Players", &World::Players),
    field("Grid", &World::Grid),
    field("Fog", &World::Fog),
    field("NextID", &World::NextID),
    field("WinnerID", &World::WinnerID),
    field("Stats", &World::Stats),
    field("Exposed", &World::Exposed),
    field("TerrainSeed", &World::TerrainSeed),
    field("TickNum", &World::TickNum),
    field("Blockers", &World::Blockers),
    field("Plateaus", &World::Plateaus),
    field("BaseSites", &World::BaseSites),
    field("Queued", &World::Queued),
    field("ResumeNode", &World::ResumeNode, omitWhenEmpty),
    field("CombatEvents", &World::CombatEvents),
    field("Cooldowns", &World::Cooldowns),
    field("AbilityCasts", &World::AbilityCasts),
    field("Upgrades", &World::Upgrades),
    field("Research", &World::Research),
    field("Memory", &World::Memory),
    field("Strands", &World::Strands),
    field("Canopies", &World::Canopies),
};

// ---- walking a list ----

// The list of a record type; void for anything else.
template <typename T>
struct Of {
  using List = void;
};
#define CORV_FIELDS_OF(T, list)                       \
  template <>                                         \
  struct Of<T> {                                      \
    static constexpr const auto& fields = list;       \
    using List = std::remove_cvref_t<decltype(list)>; \
  }
CORV_FIELDS_OF(unit::Gut, kGut);
CORV_FIELDS_OF(unit::Unit, kUnit);
CORV_FIELDS_OF(pathfinding::Point, kPoint);
CORV_FIELDS_OF(command::Command, kCommand);
CORV_FIELDS_OF(combat::AttackState, kAttackState);
CORV_FIELDS_OF(resource::Node, kNode);
CORV_FIELDS_OF(building::Building, kBuilding);
CORV_FIELDS_OF(production::QueueItem, kQueueItem);
CORV_FIELDS_OF(production::Producer, kProducer);
CORV_FIELDS_OF(resource::PlayerResources, kResources);
CORV_FIELDS_OF(PlayerStats, kStats);
CORV_FIELDS_OF(Blocker, kBlocker);
CORV_FIELDS_OF(Plateau, kPlateau);
CORV_FIELDS_OF(state::CombatEvent, kCombatEvent);
CORV_FIELDS_OF(AbilityCast, kAbilityCast);
CORV_FIELDS_OF(upgrade::UpgradeStatus, kUpgradeStatus);
CORV_FIELDS_OF(ResearchJob, kResearchJob);
CORV_FIELDS_OF(ability::Effect, kEffect);
CORV_FIELDS_OF(Strand, kStrand);
CORV_FIELDS_OF(Canopy, kCanopy);
CORV_FIELDS_OF(World, kWorld);
#undef CORV_FIELDS_OF

template <typename T>
inline constexpr bool isOptional = false;
template <typename T>
inline constexpr bool isOptional<std::optional<T>> = true;
template <typename T>
inline constexpr bool isVector = false;
template <typename T>
inline constexpr bool isVector<std::vector<T>> = true;
template <typename T>
inline constexpr bool isMap = false;
template <typename K, typename V>
inline constexpr bool isMap<std::map<K, V>> = true;

// Whether T has a list of fields.
template <typename T>
concept Record = !std::is_void_v<typename Of<T>::List>;

template <Record T>
inline constexpr size_t kCount = std::tuple_size_v<typename Of<T>::List>;

// The I-th field of T's list.
template <Record T, size_t I>
inline constexpr const auto& kField = std::get<I>(Of<T>::fields);

// Calls f(std::integral_constant<size_t, I>) for every field I of T, in list order.
template <Record T, typename F>
constexpr void each(F&& f) {
  [&]<size_t... I>(std::index_sequence<I...>) { (f(std::integral_constant<size_t, I>{}), ...); }
  (std::make_index_sequence<kCount<T>>{});
}

// The same, stopping at the first call that returns false; whether all returned true.
template <Record T, typename F>
constexpr bool all(F&& f) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return (f(std::integral_constant<size_t, I>{}) && ...);
  }
  (std::make_index_sequence<kCount<T>>{});
}

// ---- every member in its list ----
//
// A member missing from its record's list would be neither saved nor sent, without a word. So this
// header does not compile while a list and its record disagree: the record must split into exactly
// as many members as its list has fields plus the members it leaves out on purpose (kLeftOut), and
// no member may be named twice.
//
// When it fires ("N names provided" and "decomposes into M elements" under membersOf, or "names a
// member twice"): a member was added to (or taken from) the record. Add it to the record's list
// above, under the name the JSON form writes (saves keep it for good, so never rename one) and in
// declaration order, and say how the view packet carries it: `none` keeps it out of the packet,
// anything else changes the packet's layout for every client. Only a member that is nobody's
// business outside the process (a running remainder, a cache) goes into kLeftOut instead, with
// the reason beside it.
//
// The world is not checked: its list is its saved state only, and its caches are private members.

// The members of T its list leaves out on purpose, as member pointers.
template <typename T>
inline constexpr std::tuple<> kLeftOut{};
// The venom's running fraction of a hit point: only the server deals damage, and effects are not
// saved.
template <>
inline constexpr std::tuple kLeftOut<ability::Effect>{&ability::Effect::accrued};

// How many members T has by its list and kLeftOut together.
template <Record T>
inline constexpr size_t kMembers = kCount<T> + std::tuple_size_v<std::remove_cvref_t<decltype(kLeftOut<T>)>>;

// The members of T, bound one by one; compiles only when T has kMembers of them.
template <Record T>
using membersOf = decltype(members<kMembers<T>>(std::declval<T&>()));

// Whether no member of T is named twice by its list and kLeftOut.
template <Record T>
constexpr bool namesEachMemberOnce() {
  const auto named = [&]<size_t... I>(std::index_sequence<I...>) {
    return std::tuple_cat(std::tuple{kField<T, I>.member...}, kLeftOut<T>);
  }
  (std::make_index_sequence<kCount<T>>{});
  // Each member pointer equals itself; any other match is a member named twice.
  size_t equal = 0;
  std::apply(
      [&](const auto&... a) {
        const auto count = [&](const auto& x) {
          const auto match = [&](const auto& y) {
            if constexpr (std::is_same_v<decltype(x), decltype(y)>) equal += x == y ? 1 : 0;
          };
          (match(a), ...);
        };
        (count(a), ...);
      },
      named);
  return equal == std::tuple_size_v<decltype(named)>;
}

template <Record T>
constexpr bool listsEveryMember() {
  static_assert(std::tuple_size_v<membersOf<T>> == kMembers<T>);
  static_assert(namesEachMemberOnce<T>(), "a field list names a member twice");
  return true;
}

static_assert(listsEveryMember<unit::Gut>());
static_assert(listsEveryMember<unit::Unit>());
static_assert(listsEveryMember<pathfinding::Point>());
static_assert(listsEveryMember<command::Command>());
static_assert(listsEveryMember<combat::AttackState>());
static_assert(listsEveryMember<resource::Node>());
static_assert(listsEveryMember<building::Building>());
static_assert(listsEveryMember<production::QueueItem>());
static_assert(listsEveryMember<production::Producer>());
static_assert(listsEveryMember<resource::PlayerResources>());
static_assert(listsEveryMember<PlayerStats>());
static_assert(listsEveryMember<Blocker>());
static_assert(listsEveryMember<Plateau>());
static_assert(listsEveryMember<state::CombatEvent>());
static_assert(listsEveryMember<AbilityCast>());
static_assert(listsEveryMember<upgrade::UpgradeStatus>());
static_assert(listsEveryMember<ResearchJob>());
static_assert(listsEveryMember<ability::Effect>());
static_assert(listsEveryMember<Strand>());
static_assert(listsEveryMember<Canopy>());

}  // namespace corv::world::fields
