/*
 * Puts a name into one of three grevelerr kinds and passes it through grevelerr::ToError, so
 * callers handle plain base::Error values.
 */
#include "grevel/render/errors.h"

#include "grevel/grevelerr/errors.h"

namespace grevel::render {

base::Error NotFoundError(const std::string& name) { return grevelerr::ToError(grevelerr::NotFound{name}); }
base::Error NilInputError(const std::string& name) { return grevelerr::ToError(grevelerr::NilInput{name}); }
base::Error InvalidInputError(const std::string& name) {
  return grevelerr::ToError(grevelerr::InvalidInput{name});
}

}  // namespace grevel::render
