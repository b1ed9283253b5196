// Tells the thread sanitizer about a hand-over between threads that it cannot see: an object
// made on one thread and passed to another through a library built without the sanitizer
// (Qt's event queue, whose locks it does not watch). Both calls do nothing in other builds.
#pragma once

#include "Sanitizers.h"

#ifdef PLAT_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace plat {

// On the sending thread, once the object is complete and before it is passed on.
inline void HandOver([[maybe_unused]] void* object) {
#ifdef PLAT_THREAD_SANITIZER
  __tsan_release(object);
#endif
}

// On the receiving thread, before the object is read.
inline void TakeOver([[maybe_unused]] void* object) {
#ifdef PLAT_THREAD_SANITIZER
  __tsan_acquire(object);
#endif
}

}  // namespace plat
