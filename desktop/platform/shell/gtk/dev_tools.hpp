#pragma once
// What only the development build has: a start-up report for bug reports,
// page console messages on the terminal, the web inspector, and a help page
// while the UI's development server is not running.
#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace shell::gtk {

class GtkRuntime;

// Prints the version, the toolkit and engine versions and the session type.
void print_dev_report(const Context& context);

// Prints the page's console messages (console.log, info, warn, error,
// debug, uncaught errors) on standard error, each with the prefix "[page]",
// its level and the place in the source it came from.
void route_page_console(WebKitUserContentManager* content);

// The inspector shortcut, and the help page when the development server
// does not answer.
void install_dev_tools(GtkRuntime& app, const std::string& label, WebKitWebView* view);

}  // namespace shell::gtk
