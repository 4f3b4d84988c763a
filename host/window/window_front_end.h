#pragma once
// The window: shows the emulated VGA's frames as they complete, at the machine's own 70 Hz, plays
// the resident player's music and turns the desktop's keyboard into the PC's.
//
// Pacing: each frame is shown when the wall clock reaches its virtual time, so the music, the
// picture and the program's busy waits run at a real PC's speed; the machine sleeps in between.
// The monitor's refresh plays no part (no vsync): the newest frame is shown at once.
//
// The window has the project's icon; in fullscreen the mouse cursor is hidden.
//
// Keys: the window's keys reach the machine as set-1 scan codes on port 60h with IRQ1, one key a
// frame, so that a program polling the port once a frame sees every make code. Alt+Enter toggles
// fullscreen; Ctrl+Break (Ctrl+Pause) is Ctrl-Break for DOS; closing the window powers the machine
// off at once with exit code 255. After the program's end the last screen stays for
// kClosingScreen; a key or closing the window ends it, and the run, sooner. The bound keys
// (host/core/key_combo.h, rebindable): the capture keys (host/window/captures.h: a screenshot,
// a video and a WAV on and off, pause) and the music's volume and mute, which change only what
// the speakers play. A bound key, down and up, never reaches the emulated keyboard.

#include <memory>
#include <string>

#include "host/core/front_end.h"
#include "host/look/look.h"
#include "host/output/output_file.h"
#include "host/window/captures.h"

namespace host {

struct WindowOptions {
  int scale = 0;  // the window as this multiple of 640×480; 0: the largest that fits the desktop
  bool fullscreen = false;
  bool integer_scale = false;  // every scan line equally tall on screen
  Look look = Look::kSmooth;
  Gpu gpu = Gpu::kAuto;
  bool verbose = false;  // says where the look is drawn
  bool audio = true;     // open the sound device for the music
  std::string title = "ruvadoru";
  // When set, a line for each frame shown goes to this file: the wall time since the first one
  // and the frame's virtual time, both in nanoseconds. The caller owns it and commits it.
  OutputFile* timing_log = nullptr;
  CaptureSettings captures;
  KeyBindings bindings;  // by WindowAction
  int volume = 100;      // of the music, percent
};

// The machine's exit code when the window is closed.
inline constexpr int kExitWindowClosed = 255;

// The version of SDL in use (the library loaded, which may be newer than the one built against).
std::string SdlVersion();

// Opens the window (and the sound device if asked). Without a display, nullptr and `error` says
// why; without a sound device, one warning on stderr and the music is silent.
std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const WindowOptions& options, std::string& error);

}  // namespace host
