#pragma once
// One running copy of the program per user: an advisory lock (flock) on a
// file in the user's runtime folder, held for as long as this object lives.
// The system drops the lock when the process ends, however it ends, so a copy
// that was killed never blocks the next start; and two copies started at the
// same moment cannot both take it, which a look at the command socket alone
// could not promise.

#include <string>

namespace orvamy::posix {

class SingleCopyLock {
 public:
  enum class State {
    kHeld,                // this is the only copy
    kTakenByAnotherCopy,  // a copy runs: hand over to it
    kUnavailable,         // the file cannot be made or locked: run unguarded
  };

  // Tries once, without waiting. Called on the main thread only.
  explicit SingleCopyLock(const std::string& path);
  ~SingleCopyLock();
  SingleCopyLock(const SingleCopyLock&) = delete;
  SingleCopyLock& operator=(const SingleCopyLock&) = delete;

  State state() const { return state_; }
  // For kUnavailable: why, for a log line.
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  State state_ = State::kUnavailable;
  std::string error_;
};

}  // namespace orvamy::posix
