// The engine error kinds the drawing code reports, in one place.
#pragma once

#include <string>

#include "base/error.h"

namespace grevel::render {

base::Error NotFoundError(const std::string& name);
base::Error NilInputError(const std::string& name);
base::Error InvalidInputError(const std::string& name);

}  // namespace grevel::render
