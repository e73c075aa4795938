// The control-group strip above the selection screen: ten slots in keyboard order 1 … 9, 0.

#include "internal/engine/hud/hud_groups.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "internal/engine/hudart/text.h"

namespace corv::hud {

namespace gr = grevel::render;

// Keeps a count and an active flag for each of the ten control groups and paints them as one
// strip. set copies them from the player, and sync then turns them into a key and a painting, so
// set has to run first for a frame to show current groups. Hit testing reads only the layout and
// works without either.
groupStrip::groupStrip(hudShared& sh) : sh_(sh), panel_(sh.newPanel(10)) {}

void groupStrip::set(const player::Player& p) {
  // Each call takes the player's own read lock, inside the caller's world read.
  const std::vector<uint64_t> selected = p.SelectedIDs();
  for (int g = 0; g < 10; ++g) {
    const std::vector<uint64_t> ids = p.GroupIDs(g);
    groupState& st = groups_[static_cast<size_t>(g)];
    st.count = static_cast<int>(ids.size());
    // The id lists are compared element by element, order included. An empty group is excluded, or
    // every empty slot would light up while nothing is selected.
    st.active = !ids.empty() && ids == selected;
  }
}

bool groupStrip::at(double x, double y, int& group) const {
  for (int g = 0; g < 10; ++g) {
    const Rect r = sh_.layout.groupRect(g);
    if (x >= r.Min.X && x < r.Max.X && y >= r.Min.Y && y < r.Max.Y) {
      group = g;
      return true;
    }
  }
  // A miss also writes 0, which is a real slot, so callers must go by the return value.
  group = 0;
  return false;
}

void groupStrip::sync(int hovered) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  // Slot 1 is leftmost and slot 0 comes last, so these two corners span the whole strip.
  const Rect first = l.groupRect(1), last = l.groupRect(0);
  const Rect area = hudart::MakeRect(first.Min.X, first.Min.Y, last.Max.X, last.Max.Y);

  // The key holds the state the painting depends on, such as "[{0 false} {12 true} …]:3" with slot
  // 3 hovered. Anything new that is drawn from changing state belongs in it too.
  std::string key = "[";
  for (size_t g = 0; g < groups_.size(); ++g)
    key += fmt::format("{}{{{} {}}}", g == 0 ? "" : " ", groups_[g].count, groups_[g].active);
  key += fmt::format("]:{}", hovered);

  panel_->show(key, area.Min.X, area.Min.Y, area.Max.X - area.Min.X, area.Max.Y - area.Min.Y,
               [&](Image& dst) {
                 const hudart::FontFace num = hudart::Face(hudart::WeightBold, l.font(14));
                 const hudart::FontFace cnt = hudart::Face(hudart::WeightMedium, l.font(12));
                 const hudart::RGBA accent = theme.AccentRGBA();
                 for (int g = 0; g < 10; ++g) {
                   const groupState& st = groups_[static_cast<size_t>(g)];
                   const Rect r = l.groupRect(g);
                   const int rx = r.Min.X - area.Min.X, ry = r.Min.Y - area.Min.Y;
                   const int rw = r.Max.X - r.Min.X, rh = r.Max.Y - r.Min.Y;
                   const hudart::RGBA border = st.active || g == hovered ? accent : theme.Muted;
                   // The border is a full rectangle whose inside is painted over, leaving one
                   // pixel on each side.
                   draw::rect(dst, rx, ry, rw, rh, toColor(border));
                   draw::rect(dst, rx + 1, ry + 1, rw - 2, rh - 2, gr::Color{10, 14, 18, 245});
                   const int base = ry + rh / 2 + l.px(5);
                   hudart::Text(dst, num, rx + l.px(5), base, std::to_string(g),
                                st.count >= 1 ? theme.Value : theme.Muted);
                   // Slots narrower than px(40) drop the count, leaving the room to the slot
                   // number.
                   if (st.count >= 1 && rw >= l.px(40)) {
                     const std::string c = std::to_string(st.count);
                     hudart::Text(dst, cnt, rx + rw - l.px(5) - hudart::Measure(cnt, c), base, c, theme.Text);
                   }
                   if (st.active) {
                     // The active bar stays at least 2 pixels thick at small scales.
                     int t = l.px(3);
                     if (t <= 2) t = 2;
                     draw::rect(dst, rx + 1, ry + rh - t, rw - 2, t, toColor(accent));
                   }
                 }
               });
}

}  // namespace corv::hud
