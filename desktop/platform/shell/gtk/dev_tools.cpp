/*
 * Wires the development aids into the toolkit and the web view. A page's console calls travel from
 * an injected script through a message handler to standard error. A failed load of the development
 * server puts up a help page and starts a timer, whose ticks try to connect; each outcome goes
 * back to the DevServerWait, which decides what follows. The load handler, the timer and each
 * connection under way hold their own shared pointer to that state, so whichever ends last frees
 * it.
 */
#include "dev_tools.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "dev/dev_console.hpp"
#include "dev/dev_report.hpp"
#include "dev/dev_server.hpp"
#include "dev/dev_wait.hpp"
#include "gobject.hpp"
#include "gtk_app.hpp"
#include "webview.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

// Passes on both the display in use and the environment, since they can differ: under XWayland the
// display is X11 while WAYLAND_DISPLAY is set.
std::string session_type() {
  GdkDisplay* display = gdk_display_get_default();
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  const char* session = g_getenv("XDG_SESSION_TYPE");
  return session_kind(display && GDK_IS_X11_DISPLAY(display), wayland ? wayland : "",
                      session ? session : "", display ? G_OBJECT_TYPE_NAME(display) : "no display");
}

// Gives an empty string unless the property holds a string: a missing one reads as undefined, and
// numbers are not converted.
std::string field(JSCValue* value, const char* name) {
  std::string out;
  if (!jsc_value_is_object(value)) return out;
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(value, name));
  if (v && jsc_value_is_string(v.get())) out = GCharPtr(jsc_value_to_string(v.get())).get();
  return out;
}

void on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  const std::string line =
      console_line(field(value, "level"), field(value, "text"), field(value, "source"));
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// The wait for the development server (the core's DevServerWait), with
// the timer and the connection that look for it.
struct ServerWait {
  GtkRuntime* app;
  DevServerWait wait;
  GObjectPtr<GSocketClient> client{g_socket_client_new()};
  // Source id of the running timer, 0 when there is none; the callbacks below must keep it so, as
  // it decides whether a new timer starts.
  guint timer = 0;
};

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes over the box made for this connection, which keeps the state alive even if the view and
  // the timer have gone meanwhile.
  std::unique_ptr<std::shared_ptr<ServerWait>> hold(
      static_cast<std::shared_ptr<ServerWait>*>(data));
  ServerWait& w = **hold;
  // Only a probe: nothing is sent, and the connection is dropped on return. A refused one gives
  // null.
  GObjectPtr<GSocketConnection> connection(
      g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, nullptr));
  // The timer may have stopped while this attempt was under way, and removing an id that is gone
  // is an error in GLib. With the id cleared, a later failed load can start a new timer.
  if (connection && w.timer) {
    g_source_remove(w.timer);
    w.timer = 0;
  }
  w.wait.looked(*w.app, connection != nullptr);
}

gboolean on_wait_tick(gpointer data) {
  auto& w = *static_cast<std::shared_ptr<ServerWait>*>(data);
  switch (w->wait.tick(*w->app)) {
    case DevServerWait::Tick::Stop:
      // The id dies with this return, so it must not stay behind for on_connected to remove.
      w->timer = 0;
      return G_SOURCE_REMOVE;
    case DevServerWait::Tick::Look:
      // Does not block the main loop; the answer arrives in on_connected, which frees the box
      // passed here.
      g_socket_client_connect_to_host_async(w->client.get(), w->wait.host().c_str(),
                                            guint16(w->wait.port()), nullptr, on_connected,
                                            new std::shared_ptr<ServerWait>(w));
      break;
    case DevServerWait::Tick::Skip:
      break;
  }
  return G_SOURCE_CONTINUE;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
  auto& w = *static_cast<std::shared_ptr<ServerWait>*>(data);
  // FALSE leaves the failure to WebKit's own error page.
  if (!failing_uri) return FALSE;
  // These errors mean the load was cancelled or stopped by a policy decision, for instance when
  // another navigation replaced it, and say nothing about the server.
  const bool superseded =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  const auto page = w->wait.load_failed(failing_uri, superseded);
  if (!page) return FALSE;
  // The help page is shown under the address that failed.
  webkit_web_view_load_alternate_html(view, page->c_str(), failing_uri, nullptr);
  // Repeated failures share one timer. Its box is freed by the destroy function, whether the tick
  // ends the timer or on_connected removes it.
  if (!w->timer) {
    w->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, DevServerWait::kIntervalMs, on_wait_tick,
        new std::shared_ptr<ServerWait>(w),
        [](gpointer p) { delete static_cast<std::shared_ptr<ServerWait>*>(p); });
  }
  return TRUE;
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  // Drops Caps Lock and Num Lock from the state, which would otherwise defeat the exact comparison
  // below. Both cases of the letter are accepted, because Shift and Caps Lock together can give
  // the small one.
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  const bool inspect =
      event->keyval == GDK_KEY_F12 || (mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) &&
                                       (event->keyval == GDK_KEY_I || event->keyval == GDK_KEY_i));
  if (!inspect) return FALSE;
  webkit_web_inspector_show(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(widget)));
  return TRUE;
}

}  // namespace

void print_dev_report(const Context& context) {
  // Asks the libraries for their running versions, not those compiled against. The WebKit calls
  // are engine calls, so they wait until the engine is loaded.
  GCharPtr platform(g_strdup_printf("GTK %u.%u.%u, WebKitGTK %u.%u.%u", gtk_get_major_version(),
                                    gtk_get_minor_version(), gtk_get_micro_version(),
                                    webkit_get_major_version(), webkit_get_minor_version(),
                                    webkit_get_micro_version()));
  std::fputs(dev_report(context, platform.get(), session_type()).c_str(), stderr);
  std::fflush(stderr);
}

void route_page_console(WebKitUserContentManager* content) {
  // Runs before the page's own scripts, so their first messages are caught too; frames inside the
  // page are left out.
  UserScriptPtr script(webkit_user_script_new(dev_console_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                              nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  webkit_user_content_manager_register_script_message_handler(content, kConsoleHandler);
  g_signal_connect(content, (std::string("script-message-received::") + kConsoleHandler).c_str(),
                   G_CALLBACK(on_console_message), nullptr);
}

void install_dev_tools(GtkRuntime& app, const std::string& label, WebKitWebView* view) {
  // The inspector opens in a window of its own: docked, it would take the
  // height of a window sized for the page.
  g_signal_connect(webkit_web_view_get_inspector(view), "attach",
                   G_CALLBACK(+[](WebKitWebInspector* inspector, gpointer) -> gboolean {
                     // Detaching has to wait until the attach has happened, which is after this
                     // handler returns. The idle source holds a reference to the inspector until
                     // then, and checks again because it may have been closed or detached in
                     // between.
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT,
                         [](gpointer data) {
                           auto* inspector = static_cast<WebKitWebInspector*>(data);
                           if (webkit_web_inspector_is_attached(inspector)) {
                             webkit_web_inspector_detach(inspector);
                           }
                           return G_SOURCE_REMOVE;
                         },
                         glib::pass_reference(GObjectPtr<WebKitWebInspector>::ref(inspector)),
                         glib::kObjectUnref);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  const auto& dev = app.context().config.build.dev_url;
  if (!dev) return;
  // The closure owns the first pointer to the state and frees it when the handler is disconnected
  // or the view goes.
  g_signal_connect_data(
      view, "load-failed", G_CALLBACK(on_load_failed),
      new std::shared_ptr<ServerWait>(new ServerWait{&app, DevServerWait(label, *dev)}),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ServerWait>*>(data); },
      GConnectFlags(0));
}

}  // namespace shell::gtk
