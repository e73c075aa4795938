#include "internal/ai/bot.h"

namespace corv::ai {

void Bot::manageProduction() {}

}  // namespace corv::ai
