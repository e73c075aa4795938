// The errors the collision trees report.
#pragma once

#include <string>

#include "base/error.h"

namespace grevel::collision {

base::Error NotFoundError(const std::string& name);
base::Error NilInputError(const std::string& name);

}  // namespace grevel::collision
