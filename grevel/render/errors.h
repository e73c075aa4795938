// The engine error kinds the drawing code reports, as errors whose text reads in the current
// language when they are made.
#pragma once

#include <string>

#include "base/error.h"

namespace grevel::render {

base::Error NotFoundError(const std::string& name);
base::Error NilInputError(const std::string& name);
base::Error InvalidInputError(const std::string& name);

}  // namespace grevel::render
