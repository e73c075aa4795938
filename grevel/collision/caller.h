// The caller ID a space carries.
#pragma once

#include <cstdint>

namespace grevel::collision {

using CallerID = int64_t;

}  // namespace grevel::collision
