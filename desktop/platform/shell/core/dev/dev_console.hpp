#pragma once
// What the development build adds to a page: its console messages on the
// terminal, and a help page while the development server does not answer.
// The platform injects the script, passes each message's fields on and
// shows the page; the texts are made here.
#include <string>
#include <string_view>

namespace shell {

// The name under which the console script posts its messages.
inline constexpr const char* kConsoleHandler = "__shell_console__";

// Injected at document start into the top frame: posts {level, text,
// source} to kConsoleHandler for each console message and uncaught error.
const char* dev_console_script();

// The terminal's line for one message: "[page] LEVEL SOURCE: TEXT\n", the
// source left out when unknown. The page's text is shown, never obeyed:
// control characters (escape sequences among them) appear as \xNN, and a
// line break indents the next line.
std::string console_line(std::string_view level, std::string_view text, std::string_view source);

// The page shown in place of the development server's, which is at
// `dev_url` (written into the page as text, not markup).
std::string dev_help_page(std::string_view dev_url);

}  // namespace shell
