#include "bench/epochs/system/streams.h"

#include <initializer_list>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

void guard_standard_streams() {
#if !defined(_WIN32)
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) != -1) {
      continue;
    }
    // The lowest free number is the stream's own, the lower ones being open.
    const int null = open("/dev/null", stream == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (null >= 0 && null != stream) {
      dup2(null, stream);
      close(null);
    }
  }
#endif
}
