// Waiting on several completion signals at once.
#pragma once

#include <initializer_list>

#include "grevel/task/signal.h"

namespace grevel::task {

// Waits until any of the signals closes or d has passed; true when one closed in time.
bool WaitAny(std::initializer_list<Signal> signals, Duration d);

}  // namespace grevel::task
