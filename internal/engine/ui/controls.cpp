/*
 * Builds the rows of the controls page and cuts key texts into caps. Five sections are copied from
 * fixed text tables; the build section is put together from the rail's own actions for the
 * faction, so its keys follow the rail. Nothing is kept between calls.
 */
#include "internal/engine/ui/controls.h"

#include <algorithm>
#include <span>

#include "internal/domain/building/building.h"
#include "internal/engine/ui/rail.h"
#include "internal/engine/ui/texts.h"

namespace corv::ui {
namespace {

ControlSection section(std::string_view title, std::span<const text::Row> rows) {
  ControlSection s{std::string(title), {}};
  s.Bindings.reserve(rows.size());
  for (const text::Row& r : rows) s.Bindings.push_back({std::string(r.Keys), std::string(r.Action)});
  return s;
}

// The faction's build menu as the player types it, then the structure keys, rally and sell.
ControlSection buildAndTrain(unit::Race race) {
  ControlSection s{std::string(text::BuildTitle), {}};
  // Asks for the menu shown with an Egg Sac, whatever the faction. Actions that neither build nor
  // train get no row.
  for (const RailAction& a : RailActions(race, building::BuildingType::EggSac, false)) {
    if (a.Kind == RailBuild) {
      std::string action(text::BuildAction);
      action += building::String(a.Building);
      s.Bindings.push_back({a.Hotkey, std::move(action)});
    } else if (a.Kind == RailTrain) {
      std::string action(text::TrainActionPrefix);
      action.append(unit::String(a.Unit)).append(text::TrainActionSuffix);
      s.Bindings.push_back({a.Hotkey, std::move(action)});
    }
  }
  for (const text::Row& r : text::BuildTailRows)
    s.Bindings.push_back({std::string(r.Keys), std::string(r.Action)});
  // The key comes from the rail's sell action, so the row follows a change of that key.
  s.Bindings.push_back(
      {SellAction().Hotkey + std::string(text::SellKeysSuffix), std::string(text::SellAction)});
  return s;
}

// Unlike std::isspace, this ignores the locale and accepts negative char values, such as the bytes
// of an ellipsis.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::vector<ControlSection> Controls(unit::Race race) {
  std::vector<ControlSection> out;
  out.reserve(6);
  out.push_back(section(text::CameraTitle, text::CameraRows));
  out.push_back(section(text::SelectionTitle, text::SelectionRows));
  out.push_back(section(text::GroupsTitle, text::GroupsRows));
  out.push_back(section(text::OrdersTitle, text::OrdersRows));
  out.push_back(buildAndTrain(race));
  out.push_back(section(text::MatchTitle, text::MatchRows));
  return out;
}

std::vector<std::string> KeyCaps(std::string_view keys) {
  std::vector<std::string> caps;
  // The joiner is tested first, because "Ctrl + Shift + Z" also has more than one space and would
  // otherwise yield "+" as a cap.
  if (keys.find(text::CapJoiner) != std::string_view::npos) {
    size_t from = 0;
    for (size_t at; (at = keys.find(text::CapJoiner, from)) != std::string_view::npos;
         from = at + text::CapJoiner.size()) {
      caps.emplace_back(keys.substr(from, at - from));
    }
    // The text after the last joiner has no joiner behind it, so the loop leaves it to this line.
    caps.emplace_back(keys.substr(from));
    return caps;
  }
  // Only plain spaces count here, though the split below also breaks at tabs. "Delete twice" has
  // one space and stays whole; "Q W E R …" has four and becomes five caps.
  if (std::count(keys.begin(), keys.end(), ' ') > 1) {
    size_t i = 0;
    while (i < keys.size()) {
      while (i < keys.size() && isSpace(keys[i])) ++i;
      const size_t start = i;
      while (i < keys.size() && !isSpace(keys[i])) ++i;
      // Trailing white space leaves an empty last word, which is dropped.
      if (i > start) caps.emplace_back(keys.substr(start, i - start));
    }
    return caps;
  }
  caps.emplace_back(keys);
  return caps;
}

}  // namespace corv::ui
