// The controls page of the in-match help overlay, as data: the key bindings in six sections, the
// build-and-train rows taken from the faction's build menu. Pure functions, safe from any task.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/unit/unit.h"

namespace corv::ui {

// One key binding: the key text as shown ("Shift + click") and what it does.
struct Binding {
  std::string Keys;
  std::string Action;
};

struct ControlSection {
  std::string Title;
  std::vector<Binding> Bindings;
};

// The six sections: "Camera", "Selection", "Control groups", "Orders", "Build and train", "Match".
std::vector<ControlSection> Controls(unit::Race race);

// The key caps the overlay draws for a binding's key text: "Ctrl + 0–9" splits at " + ";
// otherwise a text with more than one space ("Q W E R …") splits at runs of white space; anything
// else ("Arrow keys", "Delete twice", "") is one cap.
std::vector<std::string> KeyCaps(std::string_view keys);

}  // namespace corv::ui
