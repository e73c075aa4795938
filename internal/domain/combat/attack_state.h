// The weapon timer of one attacker: seconds until it may hit again. A worker's harvest timer is
// the same record. The world keeps one per entity that has attacked or harvested, saved with it.
#pragma once

namespace corv::combat {

struct AttackState {
  double CooldownLeft = 0;  // 0 = ready

  bool Ready() const { return CooldownLeft <= 0; }
  void Reset(double cd) { CooldownLeft = cd; }
  // Runs the timer down by dt, never below 0.
  void Tick(double dt) {
    CooldownLeft -= dt;
    if (CooldownLeft < 0) CooldownLeft = 0;
  }

  friend bool operator==(const AttackState&, const AttackState&) = default;
};

// A timer that is ready now.
inline AttackState NewAttackState() { return AttackState{}; }

}  // namespace corv::combat
