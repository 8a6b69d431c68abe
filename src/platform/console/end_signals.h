#pragma once
// Asked to end (SIGTERM, SIGINT, SIGHUP) while a job runs, a command-line
// tool should end it cleanly: save what is done or remove what it began. The
// signals are blocked while an EndSignals lives and looked at when the job
// asks, between two steps; nothing runs inside a signal handler and no global
// state is kept. On Windows nothing is caught (Ctrl+C ends the process).
//
// Construct it first thing in main(), before any thread exists: a blocked
// mask is inherited by the threads created afterwards, and a thread that does
// not block the signals would take them the old way (and end the process).

#ifndef _WIN32
#include <csignal>
#endif

namespace orvamy {

class EndSignals {
 public:
  // Called on the main thread only, before any other thread starts.
  EndSignals();
  // Drops the signals still pending (the job has ended on its own terms), then
  // lets them through again.
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // The number of a pending end signal, taken, or 0 when none is pending.
  // Called on the main thread only.
  int TakePending();

 private:
#ifndef _WIN32
  sigset_t ends_{};
  sigset_t previous_mask_{};
  bool blocked_ = false;
#endif
};

// "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
const char* EndSignalName(int signal_number);

}  // namespace orvamy
