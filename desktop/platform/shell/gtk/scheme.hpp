#pragma once
#include <webkit2/webkit2.h>

namespace shell::gtk {

class GtkApp;

// Serves the application origin from the asset provider.
void register_app_scheme(GtkApp& app, WebKitWebContext* context);

}  // namespace shell::gtk
