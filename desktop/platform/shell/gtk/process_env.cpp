#include "process_env.hpp"

#include <cstdlib>
#include <optional>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <glib.h>

#include "app/process_end.hpp"
#include "runtime_env.hpp"
#include "shell/app.hpp"

namespace shell::gtk {

namespace {

// Fatal engine errors (g_error) would end the process with a trap and no
// word of what failed; they end with the fatal report instead.
GLogWriterOutput log_writer(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if (level & G_LOG_LEVEL_ERROR) {
    std::string domain, message;
    for (gsize i = 0; i < n; ++i) {
      if (fields[i].length >= 0 || !fields[i].value) continue;
      if (g_strcmp0(fields[i].key, "MESSAGE") == 0)
        message = static_cast<const char*>(fields[i].value);
      if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0)
        domain = static_cast<const char*>(fields[i].value);
    }
    fatal(domain.empty() ? message : domain + ": " + message);
  }
  return g_log_writer_default(level, fields, n, nullptr);
}

// This process never draws with GL: pages are drawn without accelerated
// compositing, by the web process, which opens a display of its own. Yet
// the engine opens one here too, and the toolkit probes GL for its
// visuals, and either loads the GL driver with the compiler it links:
// some 50 MB of this process's memory gone to loading and relocating them.
// The EGL dispatcher reads its list of drivers once, on first use: read
// now with none listed, it stays empty in this process alone, and this
// process's display fails, which the engine takes in its stride. That
// variable is put back at once, so the web processes, started later, find
// the driver as before: this runs while the process has one thread, which
// is why the dispatcher is linked rather than found in the engine, loaded
// later on a thread of its own. The toolkit's probe is turned off unless the user
// chose otherwise; only this process's toolkit reads that variable.
void keep_gl_driver_out() {
  g_setenv("GDK_GL", "disable", FALSE);
  constexpr const char* kVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
  const char* set = g_getenv(kVendors);
  const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
  g_setenv(kVendors, "/dev/null", TRUE);
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);  // of no display: loads the list
  if (before) g_setenv(kVendors, before->c_str(), TRUE);
  else g_unsetenv(kVendors);
}

}  // namespace

std::vector<std::string> private_runtime_bases() { return {g_get_tmp_dir(), g_get_user_cache_dir()}; }

Result<> prepare_process_environment(std::string_view app_id) {
  g_log_set_writer_func(log_writer, nullptr, nullptr);
  detail::set_end_of_process(on_linux::end_of_process);
  std::atexit(on_linux::end_of_process);
  if (auto r = on_linux::ensure_runtime_dir(app_id, private_runtime_bases()); !r) return r;
  keep_gl_driver_out();
  return on_linux::ensure_session_bus();
}

}  // namespace shell::gtk
