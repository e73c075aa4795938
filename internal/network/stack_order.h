// Marks, for the thread sanitizer, an order that the WebRTC stack keeps with locks and reference counts it
// cannot see. GLib and GStreamer pass what we give them (a handler's data, a promise's) to their own
// threads and release it after its last callback; the detector sees neither step and would take either
// for a race. What a thread did before handOver(data) happens, for the detector, before what another does
// after the next takeOver(data). They cost nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace corv::network {

#if defined(__SANITIZE_THREAD__)
inline void handOver(void* data) { __tsan_release(data); }
inline void takeOver(void* data) { __tsan_acquire(data); }
#else
inline void handOver(void*) {}
inline void takeOver(void*) {}
#endif

}  // namespace corv::network
