// The page's entry points into the emulated PC (a prototype over the parts, until one assembly).
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <string>

#include "demovt/default_song.h"
#include "demovt/music.h"
#include "demovt/resident_player.h"
#include "dos/dos.h"
#include "host/web/web_front_end.h"
#include "intro/intro.h"
#include "pc/machine.h"

namespace {
host::WebFrontEnd* current = nullptr;
pc::Machine* machine_now = nullptr;
}

// clang-format off
EM_JS(void, ruvadoru_js_shot, (const std::uint32_t* pixels, int width, int height, double seconds), {
  Module.onShot(HEAPU32.slice(pixels >> 2, (pixels >> 2) + width * height), width, height, seconds);
});
// clang-format on

extern "C" {

EMSCRIPTEN_KEEPALIVE int ruvadoru_run(const char* drive, const char* music_path, int paced,
                                      int audio, const char* shots) {
  std::unique_ptr<demovt::Music> music;
  try {
    music = *music_path ? demovt::Music::FromFile(music_path)
                        : demovt::Music::FromMemory(demovt::DefaultSong(), "the built-in song");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ruvadoru: %s\n", e.what());
    return 66;
  }
  host::WebFrontEnd front_end(paced != 0, audio != 0);
  pc::Machine machine;
  dos::Dos dos(machine, dos::DosConfig{drive});
  dos.Install();
  demovt::ResidentPlayer player(machine, std::move(music), front_end.audio());
  player.Install();
  machine.vga().SetFrameSink([&](const pc::Frame& frame) { front_end.OnFrame(machine, frame); });
  std::string list = shots;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const double s = std::stod(list.substr(0, comma));
    list = comma == std::string::npos ? "" : list.substr(comma + 1);
    machine.Schedule(pc::FromSeconds(s) + 1, [&machine, s] {
      const pc::Frame& f = machine.vga().last_frame();
      ruvadoru_js_shot(f.pixels.data(), f.width, f.height, s);
    });
  }
  current = &front_end;
  machine_now = &machine;
  int code = 0;
  try {
    code = machine.Run(RunIntro);
    if (!machine.powered_off()) {
      front_end.AfterExit(machine);
      const pc::Frame& f = machine.vga().last_frame();
      ruvadoru_js_shot(f.pixels.data(), f.width, f.height, -1);
    }
  } catch (const pc::PowerOff&) {
  } catch (const pc::MachineFault& fault) {
    std::fprintf(stderr, "ruvadoru: the machine stopped: %s\n", fault.what());
    code = 70;
  }
  player.Finish();
  current = nullptr;
  machine_now = nullptr;
  return code;
}

EMSCRIPTEN_KEEPALIVE void ruvadoru_key(int scan_code) {
  if (current) current->QueueKey(scan_code);
}

EMSCRIPTEN_KEEPALIVE void ruvadoru_stop() {
  if (current) current->RequestStop();
}
}
