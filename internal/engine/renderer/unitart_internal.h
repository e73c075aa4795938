// Steps the unit, building and node art loaders share; not for other packages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/engine/renderer/unitart.h"

namespace corv::renderer {

// The file stem of an icon path ("units/mite.png" -> "mite"); "." without a path.
std::string iconStem(std::optional<std::string_view> iconPath);
// A single picture through the engine's shared image cache; none when it does not load.
ImagePtr loadFallbackPicture(const std::string& path);
// The light map of pic made w × h: alpha becomes the brightest colour channel, colours under 10
// go black; none when no pixel reaches 10.
ImagePtr lightMap(const Image& pic, int w, int h);

}  // namespace corv::renderer
