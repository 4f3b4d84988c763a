#pragma once
// The window lives in a module of its own, ruvadoru-window.so, that the program loads only to
// open a window: SDL2 and the 45 libraries it pulls in took about 11 ms of every headless run
// and of --help. The program's MakeWindowFrontEnd and SdlVersion (window_loader.cpp) load it
// and forward to the module's own, which this table holds. The module has its own copy of the
// code it shares with the program (the looks, the output files, the recorder); the program's
// OutputFile::StopWaiting() tells its copy through stop_waiting.

#include <memory>
#include <string>

#include "host/window/window_front_end.h"

namespace host {

struct WindowModule {
  std::unique_ptr<FrontEnd> (*make_front_end)(const WindowOptions& options, std::string& error);
  std::string (*sdl_version)();
  void (*stop_waiting)();
};

inline constexpr char kWindowModuleFile[] = "ruvadoru-window.so";
inline constexpr char kWindowModuleEntry[] = "ruvadoru_window_module";
using WindowModuleEntry = const WindowModule* (*)();
// The module's build id in hex, as the build found it.
extern const char kWindowModuleBuildId[];

}  // namespace host
