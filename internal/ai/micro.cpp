#include "internal/ai/bot.h"

namespace corv::ai {

void Bot::useAbilities() {}

void Bot::focusFire(const std::vector<uint64_t>& units) { (void)units; }

}  // namespace corv::ai
