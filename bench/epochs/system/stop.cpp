#include "bench/epochs/system/stop.h"

#include <csignal>
#include <initializer_list>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int number) { stop_signal = number; }

}  // namespace

void catch_stop_signals() {
#if defined(_WIN32)
  // Windows runs a console's Ctrl-C handler on a thread of its own, so no
  // call is left blocked by it.
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
#else
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked open or write fails with EINTR instead of
  // waiting on for a reader that may never come.
  action.sa_flags = 0;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(number, &action, nullptr);
  }
#endif
}

bool stop_asked() { return stop_signal != 0; }
