/*
 * Tells whether a stream is a terminal and how wide it is, through the console calls on Windows
 * and ioctl elsewhere.
 */
#include "bench/epochs/system/terminal.h"

#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

bool is_terminal(std::FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

std::size_t text_columns(std::FILE* stream) {
  if (const char* given = std::getenv("COLUMNS"); given != nullptr) {
    const std::string text = given;
    // At most five digits keeps std::stoul in range, so it cannot throw: 120 is taken as given,
    // while -1 or 80x falls through to the terminal itself.
    if (!text.empty() && text.size() <= 5 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
      return static_cast<std::size_t>(std::stoul(text));
    }
  }
  if (!is_terminal(stream)) {
    return 0;
  }
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (GetConsoleScreenBufferInfo(handle, &screen) == 0) {
    return 0;
  }
  // Both edges are inclusive, hence the 1: 0 to 119 is 120 columns.
  return static_cast<std::size_t>(screen.srWindow.Right - screen.srWindow.Left + 1);
#else
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
#endif
}
