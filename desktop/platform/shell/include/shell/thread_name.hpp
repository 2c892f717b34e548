#pragma once
// Names the calling thread, as debuggers and the process list show it.
// Systems spell this differently; each platform does it its own way.

namespace shell {

// At most 15 bytes are kept; a system without thread names ignores it.
void name_this_thread(const char* name);

}  // namespace shell
