// Errors as values: a message, an optional wrapped cause, and an identity so that
// sentinel errors ("site is blocked") can be recognised through any number of wraps.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

// The light part of {fmt}: the formatting calls and format strings; the formatting itself
// lives in the {fmt} library and the formatter below in error.cpp.
#include <fmt/core.h>

namespace base {

class Error {
 public:
  // A new error with an identity of its own. Copies share that identity, so an error
  // kept in a static serves as a sentinel that callers test for with Is.
  explicit Error(std::string message);

  // A new error whose message is `message` and which keeps `cause` wrapped.
  Error(std::string message, Error cause);

  const std::string& Message() const { return impl_->message; }
  const char* what() const { return impl_->message.c_str(); }

  // The wrapped cause, or nullptr.
  const Error* Cause() const { return impl_->cause.get(); }

  // True when this error or any error it wraps is `target` (same identity).
  bool Is(const Error& target) const;

  // Same identity (not merely the same text).
  friend bool operator==(const Error& a, const Error& b) { return a.impl_ == b.impl_; }

 private:
  struct Impl {
    std::string message;
    std::shared_ptr<const Error> cause;
  };
  std::shared_ptr<const Impl> impl_;
};

// Formats a new error: Errorf("unknown map {}", name).
template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

// Wraps `cause` under a step name: Wrap(err, "decode view") reads "decode view: <cause>".
Error Wrap(const Error& cause, std::string_view step);

// Wraps `cause` with a message of its own formatting, for causes that do not sit at the end:
// Wrapf(err, "failed to load sfx {}: {}", name, err.Message()).
template <typename... Args>
Error Wrapf(const Error& cause, fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...), cause);
}

}  // namespace base

// An error formats as its message, with the specs a string takes ("{:>20}").
template <>
struct fmt::formatter<base::Error> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(const base::Error& e, fmt::format_context& ctx) const;
};
