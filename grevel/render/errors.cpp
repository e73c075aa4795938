#include "grevel/render/errors.h"

#include <fmt/format.h>

namespace grevel::render {

base::Error NotFoundError(const std::string& name) {
  return base::Error(fmt::format("{} was not found", name));
}
base::Error NilInputError(const std::string& name) {
  return base::Error(fmt::format("{} cannot be nil", name));
}
base::Error InvalidInputError(const std::string& name) {
  return base::Error(fmt::format("invalid input: {}", name));
}

}  // namespace grevel::render
