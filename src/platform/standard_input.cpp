#include "platform/standard_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tracery {

StandardInputKind standard_input_kind(int descriptor) {
  struct stat st{};
  if (::fstat(descriptor, &st) != 0) return StandardInputKind::Nothing;
  if (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode)) return StandardInputKind::Script;
  if (S_ISCHR(st.st_mode) && ::isatty(descriptor)) return StandardInputKind::Terminal;
  return StandardInputKind::Nothing;
}

void buffer_script_input() {
  // The C library takes the size only with a buffer of the caller's; standard input lives as
  // long as the process.
  static char buffer[1 << 16];
  std::setvbuf(stdin, buffer, _IOFBF, sizeof buffer);
}

int reserve_standard_descriptors() {
  int opened = 0;
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is the closed one; a descriptor that lands elsewhere is not kept.
    int fd = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (fd == descriptor) ++opened;
    else if (fd >= 0) ::close(fd);
  }
  return opened;
}

}  // namespace tracery
