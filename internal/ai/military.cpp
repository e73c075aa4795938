#include "internal/ai/bot.h"

namespace corv::ai {

void Bot::manageMilitary() {}

}  // namespace corv::ai
