#include "platform/posix/single_copy_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvamy::posix {

SingleCopyLock::SingleCopyLock(const std::string& path) {
  // Never through a link someone else planted (the fallback folder is /tmp);
  // readable by its owner only.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error_ = path + ": " + std::strerror(errno);
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    state_ = State::kHeld;
    return;
  }
  if (errno == EWOULDBLOCK) {
    state_ = State::kTakenByAnotherCopy;
  } else {
    error_ = path + ": " + std::strerror(errno);
  }
  ::close(fd_);
  fd_ = -1;
}

SingleCopyLock::~SingleCopyLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace orvamy::posix
