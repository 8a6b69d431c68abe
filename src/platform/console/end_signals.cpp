/*
 * Blocks SIGTERM, SIGINT and SIGHUP for the object's life and lets the main thread collect them by
 * polling with sigpending and sigwait; on Windows it does nothing.
 */
#include "platform/console/end_signals.h"

#ifndef _WIN32
#include <pthread.h>

#include <initializer_list>
#endif

namespace orvamy {

#ifdef _WIN32

EndSignals::EndSignals() = default;
EndSignals::~EndSignals() = default;
int EndSignals::TakePending() {
  return 0;
}

const char* EndSignalName(int) {
  return "an end signal";
}

#else

EndSignals::EndSignals() {
  sigemptyset(&ends_);
  sigaddset(&ends_, SIGTERM);
  sigaddset(&ends_, SIGINT);
  sigaddset(&ends_, SIGHUP);
  // If blocking fails, TakePending always reports 0 and the destructor leaves the mask alone.
  blocked_ = pthread_sigmask(SIG_BLOCK, &ends_, &previous_mask_) == 0;
}

EndSignals::~EndSignals() {
  if (!blocked_) return;
  // Drained first, so restoring the old mask cannot deliver them and end the process.
  while (TakePending() != 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

int EndSignals::TakePending() {
  if (!blocked_) return 0;
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return 0;
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    if (!sigismember(&pending, number)) continue;
    // Pending and blocked: sigwait takes it at once.
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    int taken = 0;
    // Checked in the order SIGTERM, SIGINT, SIGHUP; only one is taken per call.
    if (sigwait(&one, &taken) == 0) return taken;
  }
  return 0;
}

const char* EndSignalName(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "an end signal";
  }
}

#endif

}  // namespace orvamy
