#pragma once

namespace mirovane {

// Builds the application from its packaged configuration and hands the
// main thread to the event loop. Must be called on the main thread; does
// not return: the event loop or a start-up failure ends the process.
[[noreturn]] void run();

}  // namespace mirovane
