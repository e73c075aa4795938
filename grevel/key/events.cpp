#include "grevel/key/events.h"

#include <mutex>
#include <unordered_map>

#include "base/lasting.h"

namespace grevel::key {
namespace {

// One direction's table of per-key events. The look-up and the insertion happen under one
// lock, so two first requests for a key agree on its number.
class KeyEvents {
 public:
  event::EventID<Event> Get(Code code) {
    std::scoped_lock lock(mu_);
    auto it = ids_.find(code);
    if (it != ids_.end()) return it->second;
    auto id = event::RegisterEvent<Event>();
    ids_.emplace(code, id);
    return id;
  }

 private:
  std::mutex mu_;
  std::unordered_map<Code, event::EventID<Event>> ids_;
};

KeyEvents& DownEvents() {
  static auto& t = base::Lasting<KeyEvents>();
  return t;
}
KeyEvents& UpEvents() {
  static auto& t = base::Lasting<KeyEvents>();
  return t;
}
KeyEvents& HeldEvents() {
  static auto& t = base::Lasting<KeyEvents>();
  return t;
}

}  // namespace

event::EventID<Event> Down(Code code) { return DownEvents().Get(code); }
event::EventID<Event> Up(Code code) { return UpEvents().Get(code); }
event::EventID<Event> Held(Code code) { return HeldEvents().Get(code); }

}  // namespace grevel::key
