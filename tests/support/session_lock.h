#pragma once
// Another session's lock on a drawing: the lock file beside it ("<name>.lck") locked for writing
// by an open file description of its own, as any session of the program takes it.
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace tracery::testing {

class OtherSessionLock {
 public:
  explicit OtherSessionLock(const std::string& lock_path) {
    handle_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    held_ = handle_ >= 0 && ::fcntl(handle_, F_OFD_SETLK, &lock) == 0;
  }
  ~OtherSessionLock() {
    if (handle_ >= 0) ::close(handle_);
  }
  OtherSessionLock(const OtherSessionLock&) = delete;
  OtherSessionLock& operator=(const OtherSessionLock&) = delete;
  bool held() const { return held_; }

 private:
  int handle_ = -1;
  bool held_ = false;
};

}  // namespace tracery::testing
