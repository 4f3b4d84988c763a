/*
 * Turns signals into two file-wide flags, since a C handler is given no object to write to. The
 * constructor clears the flags and installs the handlers, the run polls them through the
 * accessors, and the destructor puts the earlier actions back.
 */
#include "host/cli/signals.h"

#include <cassert>
#include <iterator>

#include "host/output/output_file.h"

namespace host {
namespace {

// A signal's position here is also its index in previous_.
constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t power_off = 0;
bool watching = false;

extern "C" void OnInterrupt(int) {
  interrupted = 1;
}

extern "C" void OnPowerOff(int signal) {
  // The first one decides the exit code: SIGTERM (15), then SIGHUP, still gives 143.
  if (power_off != 0) return;
  power_off = signal;
  OutputFile::StopWaiting();
}

}  // namespace

SignalWatch::SignalWatch() {
  static_assert(std::size(kWatched) == kCount);
  assert(!watching);
  watching = true;
  // Cleared before any handler is installed, so a signal arriving during the loop is kept.
  interrupted = 0;
  power_off = 0;
  for (int i = 0; i < kCount; ++i) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (kWatched[i] == SIGINT) {
      action.sa_handler = OnInterrupt;
    } else if (kWatched[i] == SIGPIPE) {
      action.sa_handler = SIG_IGN;
    } else {
      action.sa_handler = OnPowerOff;
    }
    sigaction(kWatched[i], &action, &previous_[i]);
  }
}

SignalWatch::~SignalWatch() {
  for (int i = 0; i < kCount; ++i) sigaction(kWatched[i], &previous_[i], nullptr);
  watching = false;
}

bool SignalWatch::TakeInterrupt() {
  // Several SIGINTs between two calls count as one.
  const bool taken = interrupted != 0;
  interrupted = 0;
  return taken;
}

int SignalWatch::power_off_signal() const {
  return power_off;
}

}  // namespace host
