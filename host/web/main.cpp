// The page's entry points into the emulated PC, assembled by host/core/assembly.h. The page
// (host/web/page/ruvadoru.js) calls them; one run at a time.
//
//   int ruvadoru_run(drive, music, paced, audio, shots, until)
//       Runs the intro on a new PC until the program ends or the machine is powered off, and
//       returns the exit code (the program's, or the host's: 66 when the drive or the music
//       cannot be used, 70 for a machine fault, 124 after `until`). It sleeps at every frame
//       (Asyncify): call it with ccall's {async: true}; in the worker's build it blocks. `drive` is
//       a folder of the module's file system; `music` a module file there, "" for the built-in
//       song. `paced` 1 keeps the clock on the wall clock, 0 runs it as fast as it goes; `audio` 0
//       renders the music for its triggers only. `shots` lists virtual seconds, comma-separated,
//       whose last completed frame goes to Module.onShot; the last screen after the program's end
//       (its closing screen held, as in the window, until a key ends it) goes there with -1.
//       `until` > 0 powers off at that virtual second.
//   void ruvadoru_key(key)    a key for the running PC: its set-1 code, bit 7 set when it comes
//                             up, 0x100 for the grey keys that send E0h first
//   void ruvadoru_view(width, height, look)   the canvas in device pixels; "sharp", "smooth" or
//                             "crt"; kept for later runs too
//   void ruvadoru_stop()      powers the running PC off at its next frame
//   void ruvadoru_pause(paused)   1 holds the running PC's clock and music, 0 lets them go on
//   double ruvadoru_seconds() the running PC's virtual time at its last frame
// While a run sleeps, the others are called as plain exports (Module._ruvadoru_key), never
// through ccall: ccall would take the run's pending promise for its own.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/core/assembly.h"
#include "host/core/exit_codes.h"
#include "host/core/picture_check.h"
#include "host/web/web_front_end.h"

// clang-format off
EM_JS(void, ruvadoru_js_shot, (const std::uint32_t* pixels, int width, int height,
                               const std::uint32_t* looked, int looked_width, int looked_height,
                               double seconds), {
  Module.onShot(HEAPU32.subarray(pixels >> 2, (pixels >> 2) + width * height), width, height,
                HEAPU32.subarray(looked >> 2, (looked >> 2) + looked_width * looked_height),
                looked_width, looked_height, seconds);
});
// clang-format on

namespace {

host::WebFrontEnd* current = nullptr;
host::Size view_size = host::kBaseWindow;
host::Look view_look = host::Look::kSmooth;

// The exact frame, and the picture the canvas shows of it.
void Shot(const pc::Frame& f, const host::WebFrontEnd& front_end, double seconds) {
  if (f.pixels.empty()) return;
  const host::Size size = front_end.view_size();
  const std::vector<std::uint32_t> looked = host::RenderPicture(f, size, front_end.look(), false);
  ruvadoru_js_shot(f.pixels.data(), f.width, f.height, looked.data(), size.width, size.height,
                   seconds);
}

// Virtual seconds, comma-separated; those out of range are left out.
std::vector<double> ShotTimes(const char* list) {
  std::vector<double> times;
  while (*list) {
    char* end = nullptr;
    const double seconds = std::strtod(list, &end);
    if (end == list) break;
    if (seconds >= 0 && seconds < 1e6) times.push_back(seconds);
    list = *end == ',' ? end + 1 : end;
  }
  std::sort(times.begin(), times.end());
  return times;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int ruvadoru_run(const char* drive, const char* music, int paced, int audio,
                                      const char* shots, double until) {
  host::WebFrontEnd front_end(paced != 0, audio != 0);
  front_end.SetView(view_size, view_look);
  const std::vector<double> shot_times = ShotTimes(shots);
  host::AssemblyConfig config;
  config.drive = drive;
  if (*music) config.music = {host::MusicChoice::Source::kFile, music};
  if (until > 0 && until < 1e6) config.until = pc::FromSeconds(until);
  for (const double seconds : shot_times) config.shots.push_back(pc::FromSeconds(seconds));
  config.on_shot = [&](std::size_t i, const pc::Frame& frame) {
    Shot(frame, front_end, shot_times[i]);
  };
  config.closing_screen = host::kClosingScreen;
  std::unique_ptr<host::Assembly> assembly;
  try {
    assembly = std::make_unique<host::Assembly>(config);
  } catch (const host::AssemblyError& e) {
    std::fprintf(stderr, "ruvadoru: %s\n", e.what());
    return host::kExitNoInput;
  }
  if (const auto warning = host::CheckPicture(drive))
    std::fprintf(stderr, "ruvadoru: warning: %s\n", warning->c_str());

  current = &front_end;
  int code = 0;
  try {
    const host::RunResult result = assembly->Run(front_end);
    code = result.exit_code;
    if (!result.powered_off) Shot(assembly->last_frame(), front_end, -1);
  } catch (const pc::MachineFault& fault) {
    std::fprintf(stderr, "ruvadoru: the machine stopped: %s\n", fault.what());
    code = host::kExitFault;
  }
  current = nullptr;
  return code;
}

EMSCRIPTEN_KEEPALIVE void ruvadoru_key(int key) {
  if (current) current->QueueKey(key);
}

EMSCRIPTEN_KEEPALIVE void ruvadoru_view(int width, int height, const char* look) {
  view_size = {width, height};
  view_look = host::LookNamed(look).value_or(host::Look::kSmooth);
  if (current) current->SetView(view_size, view_look);
}

EMSCRIPTEN_KEEPALIVE void ruvadoru_stop() {
  if (current) current->RequestStop();
}

EMSCRIPTEN_KEEPALIVE void ruvadoru_pause(int paused) {
  if (current) current->SetPaused(paused != 0);
}

EMSCRIPTEN_KEEPALIVE double ruvadoru_seconds() {
  return current ? current->seconds() : 0;
}
}
