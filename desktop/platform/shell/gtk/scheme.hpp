#pragma once
#include <webkit2/webkit2.h>

namespace shell::gtk {

class GtkRuntime;

// Serves the application origin from the asset provider.
void register_app_scheme(GtkRuntime& app, WebKitWebContext* context);

}  // namespace shell::gtk
