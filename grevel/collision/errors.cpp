/*
 * Puts the caller's name before a fixed phrase: "tree" gives "tree was not found".
 */
#include "grevel/collision/errors.h"

namespace grevel::collision {

base::Error NotFoundError(const std::string& name) { return base::Errorf("{} was not found", name); }
base::Error NilInputError(const std::string& name) { return base::Errorf("{} cannot be nil", name); }

}  // namespace grevel::collision
