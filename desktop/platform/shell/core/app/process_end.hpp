#pragma once
// What the platform clears away when the process ends, run on the fatal
// path too, which skips the exit handlers.

namespace shell::detail {

void set_end_of_process(void (*fn)());
void run_end_of_process();

}  // namespace shell::detail
