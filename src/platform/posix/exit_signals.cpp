#include "platform/posix/exit_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace orvamy::posix {

ExitSignals::ExitSignals() {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &mask, &previous_mask_) != 0) return;
  fd_ = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

ExitSignals::~ExitSignals() {
  if (fd_ < 0) return;
  close(fd_);
  // The signals stay blocked: the program is ending, and a second signal
  // that came while the first one's recording was being saved (or comes
  // from here on) must not end the process by the signal after all. Its
  // exit status tells how the save went.
}

int ExitSignals::TakePending() {
  int last = 0;
  signalfd_siginfo info{};
  while (fd_ >= 0 && read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    last = static_cast<int>(info.ssi_signo);
  }
  return last;
}

}  // namespace orvamy::posix
