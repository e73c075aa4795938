// Small scenes shared by the golden and review tests of the effects.
#pragma once

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/png_write.h"
#include "grevel/render/image.h"
#include "internal/engine/fx/drawlines_test.h"
#include "internal/engine/fx/light.h"
#include "internal/engine/fx/lines.h"

namespace corv::fx::fxscene {

namespace gr = grevel::render;

// A round glow picture at the light buffer's resolution.
inline Image glowPicture(int size, gr::Color c) {
  Image img(size, size);
  const double r = size / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Distance from the pixel's centre to the picture's, as a share of the radius: 0 in the
      // middle, 1 at the rim.
      const double d = std::hypot(x + 0.5 - r, y + 0.5 - r) / r;
      if (d >= 1) continue;
      // Falls off with the square, so halfway to the rim the alpha is 255 × 0.25, stored as 63.
      const double k = (1 - d) * (1 - d);
      img.SetColor(x, y, {c.r, c.g, c.b, static_cast<uint8_t>(255 * k)});
    }
  return img;
}

// The light scene of the golden picture: a grey gradient under two flashes, a glow and a jagged
// lit line, after bloom and composite.
inline Image lightScene() {
  // The offset is not zero, so mixing up world and target positions would show: the first light,
  // at ox + 80, belongs in column 80.
  const int W = 320, H = 180, ox = 100, oy = 40;
  Image frame(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Integer steps from 30 at the top left to 30 + 89 + 29 = 148 at the bottom right.
      const uint8_t v = static_cast<uint8_t>(30 + x * 90 / W + y * 30 / H);
      frame.Set(x, y, {v, v, v, 255});
    }
  Line l;
  l.X0 = ox + 40;
  l.Y0 = oy + 150;
  l.X1 = ox + 290;
  l.Y1 = oy + 110;
  l.Life = 1;
  l.Age = 0.2;
  l.Color = {140, 200, 255};
  l.Width = 2;
  l.Alpha = 1;
  l.Jag = 0.12;
  l.Branches = 2;
  l.Blend = BlendAdd;
  l.Light = 1.2;
  l.Seed = 4242;
  // Drawn before the composite, so the light falls on the line as well.
  drawLines(frame, std::span<const Line>(&l, 1), 10, ox, oy);
  lightBuffer lb;
  lb.reset(W, H, ox, oy);
  Light a;
  a.X = ox + 80;
  a.Y = oy + 60;
  a.Radius = 60;
  a.Color = {255, 170, 60, 255};
  a.Intensity = 1.4;
  lb.addRadial(a);
  Light b = a;
  b.X = ox + 230;
  b.Y = oy + 50;
  b.Radius = 34;
  b.Color = {120, 255, 140, 255};
  b.Intensity = 0.9;
  lb.addRadial(b);
  lb.addStamp(glowPicture(14, {255, 90, 200, 255}), ox + 150, oy + 70, 1.0f);
  // Same width and fade as planLight uses: 2 × 4 + 10 = 18, and 1.2 × (1 - 0.2) = 0.96.
  lb.addLine({l.Color.R, l.Color.G, l.Color.B, 255}, l.X0, l.Y0, l.X1, l.Y1, l.Width * 4 + 10,
             l.Light * (1 - l.Age / l.Life));
  lb.bloom();
  lb.composite(frame, ox, oy);
  return frame;
}

// Gives four bytes a pixel, row by row from the top, with the colour no longer multiplied by
// alpha.
inline std::vector<uint8_t> straight(const Image& img) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      gr::Color c = gr::Unpremultiply(img.At(x, y));
      out.insert(out.end(), {c.r, c.g, c.b, c.a});
    }
  return out;
}

// Writes below the working directory. An existing folder is fine; failing to create it throws,
// while the result reports the PNG alone.
inline bool writeReview(const Image& img, const std::string& name) {
  std::filesystem::create_directories("review");
  const std::vector<uint8_t> px = straight(img);
  return base::WritePNG("review/" + name, img.width, img.height, px.data()).ok();
}

}  // namespace corv::fx::fxscene
