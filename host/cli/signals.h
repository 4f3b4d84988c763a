#pragma once
// What the host does with the signals a terminal or the system sends it. One SignalWatch at a
// time installs the handlers and restores the previous ones when it goes.
//
//   SIGINT                    Ctrl-Break for DOS while the program runs (Ctrl+C in the
//                             terminal); after the program has ended, it ends the closing screen
//                             and the program's exit code stands.
//   SIGTERM, SIGHUP, SIGQUIT  a power-off: the machine stops at once, every output file is
//                             finished as at any other end (the WAV's header, shots, logs), shots
//                             still to come are reported as not taken, and the host exits with
//                             128 + the signal's number. An output whose reader takes nothing is
//                             given up (OutputFile::StopWaiting), so nothing holds the end. Later
//                             ones change nothing: `timeout` sends a second while the files are
//                             being finished. SIGKILL stops the host hard.
//   SIGPIPE                   ignored: a write to a pipe whose reader has gone fails with EPIPE,
//                             and the writer reports it (DOS's rules, an output file's error).
//
// The handlers only note the signal; the host looks at the notes in its run loop, within a few
// milliseconds of virtual time, so that every end unwinds the same way. Calls they interrupt
// go on (SA_RESTART; the output files' own waits look at the notes).

#include <csignal>

namespace host {

class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Whether a SIGINT came since the last call.
  bool TakeInterrupt();
  // The first power-off signal that came, or 0.
  int power_off_signal() const;

  // The exit code after a power-off signal.
  static int ExitCode(int signal) { return 128 + signal; }

 private:
  static constexpr int kCount = 5;  // the signals above
  struct sigaction previous_[kCount] {};
};

}  // namespace host
