#pragma once
// The program's own modules (the video encoder, the window), each loaded only by a run that needs
// it: the libraries they pull in cost every other run its start-up.
//
// A module is looked for beside the program (the build tree) and where the installation puts it,
// both found from the program's own file, never from the environment, and loaded only when it
// is a shared object for this machine, as long as its headers say (a file cut short would fault
// inside dlopen), with the build id the program was built with (the linker's hash of it, which
// stripping keeps): another build's table could differ. A loaded module stays for the run.

#include <string>

namespace host {

struct ModuleFile {
  const char* file;      // "ruvadoru-encoder.so"
  const char* entry;     // the exported function that returns the module's table
  const char* build_id;  // in hex, as the build found it (module_id.cmake)
};

// The module's entry function, or nullptr and `error` says why for each place looked in.
void* LoadModuleEntry(const ModuleFile& module, std::string& error);

}  // namespace host
