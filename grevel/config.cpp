/*
 * Builds one Config by handing it to each option in turn, so later options can override earlier
 * ones.
 */
#include "grevel/config.h"

namespace grevel {

std::pair<Config, base::Result<void>> NewConfig(std::initializer_list<ConfigSetter> options) {
  Config c;
  for (const auto& opt : options) {
    auto r = opt(c);
    if (!r) return {std::move(c), std::move(r)};
  }
  return {std::move(c), base::Ok()};
}

}  // namespace grevel
