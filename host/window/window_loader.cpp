// The program's window: MakeWindowFrontEnd and SdlVersion load ruvadoru-window.so with the
// first call and forward to it (host/output/module_loader.h), so that a run without a window
// never maps SDL.

#include <mutex>
#include <string>

#include "host/output/module_loader.h"
#include "host/output/output_file.h"
#include "host/window/window_module.h"

namespace host {
namespace {

// The module's table, or nullptr and `error` says why.
const WindowModule* Module(std::string& error) {
  static std::mutex mutex;
  static const WindowModule* module = nullptr;
  static std::string why;
  const std::lock_guard lock(mutex);
  if (!module) {
    if (const auto entry = reinterpret_cast<WindowModuleEntry>(
            LoadModuleEntry({kWindowModuleFile, kWindowModuleEntry, kWindowModuleBuildId}, why))) {
      module = entry();
      if (module)
        OutputFile::AlsoStopWaiting(module->stop_waiting);
      else
        why = std::string(kWindowModuleFile) + "'s " + kWindowModuleEntry + " gave no table";
    }
  }
  error = why;
  return module;
}

}  // namespace

std::string SdlVersion() {
  std::string error;
  const WindowModule* module = Module(error);
  return module ? module->sdl_version() : "unknown: the window cannot be loaded: " + error;
}

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const WindowOptions& options, std::string& error) {
  const WindowModule* module = Module(error);
  if (!module) {
    error = "the window cannot be loaded: " + error;
    return nullptr;
  }
  return module->make_front_end(options, error);
}

}  // namespace host
