/*
 * Lets processes take turns by locking an open file. The descriptor stands for the lock, so the
 * caller keeps it and hands it to unlock_file once; a failure after the open closes it before
 * returning.
 */
#include "bench/epochs/system/file_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "bench/epochs/system/stop.h"

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

int lock_file(const std::string& path) {
#if defined(_WIN32)
  const int descriptor = _open(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    return -1;
  }
  OVERLAPPED from_the_start{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  // Locking one byte at offset 0 is enough, since each process asks for that same byte.
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &from_the_start) == 0) {
    _close(descriptor);
    // LockFileEx does not set errno, which callers read.
    errno = EACCES;
    return -1;
  }
  return descriptor;
#else
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    return -1;
  }
  // A signal other than a stop may cut the wait short too: it goes on.
  while (flock(descriptor, LOCK_EX) != 0) {
    if (errno != EINTR || stop_asked()) {
      // Saved because close may change errno.
      const int error = errno;
      ::close(descriptor);
      errno = error;
      return -1;
    }
  }
  return descriptor;
#endif
}

void unlock_file(int descriptor) {
#if defined(_WIN32)
  _close(descriptor);
#else
  ::close(descriptor);  // and with it the lock
#endif
}
