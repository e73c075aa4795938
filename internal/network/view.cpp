#include "internal/network/view.h"

namespace corv::network {}  // namespace corv::network
