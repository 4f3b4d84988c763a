// The page's entry points into the emulated PC, assembled by host/assembly.h.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "host/assembly.h"
#include "host/exit_codes.h"
#include "host/web/web_front_end.h"

namespace {
host::WebFrontEnd* current = nullptr;
host::Size view_size = host::kBaseWindow;
host::Look view_look = host::Look::kSmooth;
}  // namespace

// clang-format off
EM_JS(void, ruvadoru_js_shot, (const std::uint32_t* pixels, int width, int height,
                               const std::uint32_t* looked, int looked_width, int looked_height,
                               double seconds), {
  Module.onShot(HEAPU32.subarray(pixels >> 2, (pixels >> 2) + width * height), width, height,
                HEAPU32.subarray(looked >> 2, (looked >> 2) + looked_width * looked_height),
                looked_width, looked_height, seconds);
});
// clang-format on

void Shot(const pc::Machine& machine, const host::WebFrontEnd& front_end, double seconds) {
  const pc::Frame& f = machine.vga().last_frame();
  const pc::CrtTiming& timing = machine.vga().timing();
  const host::Size size = front_end.view_size();
  const std::vector<std::uint32_t> looked = host::Present(
      f, {std::min(f.width, timing.dots_displayed()), std::min(f.height, timing.lines_displayed)},
      size, front_end.look(), false);
  ruvadoru_js_shot(f.pixels.data(), f.width, f.height, looked.data(), size.width, size.height,
                   seconds);
}

extern "C" {

EMSCRIPTEN_KEEPALIVE int ruvadoru_run(const char* drive, const char* music_path, int paced,
                                      int audio, const char* shots, double until) {
  host::AssemblyConfig config;
  config.drive = drive;
  if (*music_path) config.music = {host::MusicChoice::Source::kFile, music_path};
  if (until > 0) config.until = pc::FromSeconds(until);
  std::unique_ptr<host::Assembly> assembly;
  try {
    assembly = std::make_unique<host::Assembly>(config);
  } catch (const host::AssemblyError& e) {
    std::fprintf(stderr, "ruvadoru: %s\n", e.what());
    return host::kExitNoInput;
  }
  pc::Machine& machine = assembly->machine();
  host::WebFrontEnd front_end(paced != 0, audio != 0);
  std::string list = shots;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const double s = std::stod(list.substr(0, comma));
    list = comma == std::string::npos ? "" : list.substr(comma + 1);
    machine.Schedule(pc::FromSeconds(s) + 1,
                     [&machine, &front_end, s] { Shot(machine, front_end, s); });
  }
  front_end.SetView(view_size, view_look);
  current = &front_end;
  int code = 0;
  try {
    const host::RunResult result = assembly->Run(front_end);
    code = result.exit_code;
    if (!result.powered_off) Shot(machine, front_end, -1);
  } catch (const pc::MachineFault& fault) {
    std::fprintf(stderr, "ruvadoru: the machine stopped: %s\n", fault.what());
    code = host::kExitFault;
  }
  current = nullptr;
  return code;
}

EMSCRIPTEN_KEEPALIVE void ruvadoru_key(int scan_code) {
  if (current) current->QueueKey(scan_code);
}

// The canvas's size in device pixels; look 0 sharp, 1 smooth, 2 crt.
EMSCRIPTEN_KEEPALIVE void ruvadoru_view(int width, int height, int look) {
  view_size = {width, height};
  view_look = look == 0 ? host::Look::kSharp : look == 2 ? host::Look::kCrt : host::Look::kSmooth;
  if (current) current->SetView(view_size, view_look);
}

EMSCRIPTEN_KEEPALIVE void ruvadoru_stop() {
  if (current) current->RequestStop();
}
}
