/*
 * Builds immutable error chains. Each construction allocates a new shared node whose address is
 * the error's identity, and Wrap links a copy of the cause beneath the joined text. Copies share
 * the node, so a sentinel is still found after wrapping.
 */
#include "base/error.h"

#include <fmt/format.h>

namespace base {

Error::Error(std::string message) : impl_(std::make_shared<Impl>(Impl{std::move(message), nullptr})) {}

Error::Error(std::string message, Error cause)
    : impl_(
          std::make_shared<Impl>(Impl{std::move(message), std::make_shared<const Error>(std::move(cause))})) {
}

bool Error::Is(const Error& target) const {
  // Compares node addresses, never texts, from this error down to the innermost cause.
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->impl_ == target.impl_) return true;
  }
  return false;
}

Error Wrap(const Error& cause, std::string_view step) {
  std::string msg;
  msg.reserve(step.size() + 2 + cause.Message().size());
  msg.append(step).append(": ").append(cause.Message());
  return Error(std::move(msg), cause);
}

}  // namespace base

fmt::format_context::iterator fmt::formatter<base::Error>::format(const base::Error& e,
                                                                  fmt::format_context& ctx) const {
  return fmt::formatter<fmt::string_view>::format(e.Message(), ctx);
}
