#pragma once
// The web engine's libraries are some 170 shared objects whose loading and
// relocation takes longer than the toolkit's whole start. The executable
// does not link them: calls into the engine go through stubs (generated
// from engine_functions.txt), and the libraries are loaded on a thread of
// their own while the toolkit starts, this launch claims its place as the
// one instance and the toolkit's part of the first window is built.

#include "shell/result.hpp"

namespace shell::gtk {

// Starts loading the engine. Call once the process environment is settled:
// the loader's libraries read it.
void start_loading_engine();

// Waits until the engine is loaded; its error says why it could not be.
// The first call to any engine function waits too, and ends the process
// when the engine cannot be loaded; calling this first turns that into an
// error the caller can report.
Result<> engine_loaded();

}  // namespace shell::gtk
