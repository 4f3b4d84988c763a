// ruvadoru-window.so: the SDL window behind the table the program loads.

#include "host/window/window_module.h"

#include "host/output/output_file.h"

namespace host {
namespace {

constexpr WindowModule kModule = {&MakeWindowFrontEnd, &SdlVersion, &OutputFile::StopWaiting};

}  // namespace
}  // namespace host

extern "C" __attribute__((visibility("default"))) const host::WindowModule*
ruvadoru_window_module() {
  return &host::kModule;
}
