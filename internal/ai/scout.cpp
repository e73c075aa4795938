#include "internal/ai/bot.h"

namespace corv::ai {

void Bot::scout() {}

}  // namespace corv::ai
