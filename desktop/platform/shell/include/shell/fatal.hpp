#pragma once
// The end of the process on a failure that leaves nothing to recover.
#include <string_view>

namespace shell {

// Writes the fatal report for `message` to standard error and ends the
// process with status 101.
[[noreturn]] void fatal(std::string_view message);
// The report alone, for a thread that hands its failure on.
void report_fatal(std::string_view message);

}  // namespace shell
