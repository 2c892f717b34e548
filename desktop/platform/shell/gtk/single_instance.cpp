#include "single_instance.hpp"

#include <unistd.h>

#include <cstdio>

#include <gdk/gdkx.h>
// After Xlib's own header, which it needs.
#include <X11/extensions/XRes.h>
#include <gtk/gtk.h>

#include "app/instance.hpp"
#include "proc.hpp"
#include "runtime_env.hpp"

namespace shell::gtk {

namespace {

constexpr const char* kSelectionPrefix = "_SHELL_INSTANCE_";
constexpr const char* kReopenMessage = "_SHELL_INSTANCE_REOPEN";

// A selection changes hands under a grab, so two launches at the same time
// cannot both find it free; a holder that ends between the look-up and the
// message is looked up again.
constexpr int kClaimAttempts = 3;

// The process of the X client that made `window`, as the server's
// resource extension tells it (local clients only).
std::optional<long> x_client_pid(GdkDisplay* display, ::Window window) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  int event_base = 0, error_base = 0;
  if (!XResQueryExtension(xdisplay, &event_base, &error_base)) return std::nullopt;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  gdk_x11_display_error_trap_push(display);
  const Status status = XResQueryClientIds(xdisplay, 1, &spec, &count, &values);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (status != Success) return std::nullopt;
  std::optional<long> pid;
  for (long i = 0; i < count; ++i) {
    if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
    if (const pid_t p = XResGetClientPid(&values[i]); p > 0) pid = p;
  }
  XResClientIdsDestroy(count, values);
  return pid;
}

// The process and user of the bus connection that owns `name`.
ClaimHolder bus_name_holder(GDBusConnection* bus, const std::string& name) {
  ClaimHolder holder;
  auto ask = [&](const char* method) -> std::optional<guint32> {
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error));
    GErrorPtr owned_error(error);
    if (!reply) return std::nullopt;
    guint32 value = 0;
    g_variant_get(reply.get(), "(u)", &value);
    return value;
  };
  if (auto uid = ask("GetConnectionUnixUser")) holder.uid = *uid;
  if (auto pid = ask("GetConnectionUnixProcessID")) holder.pid = *pid;
  return holder;
}

void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::string& id,
                                                              Handlers handlers) {
  if (!g_application_id_is_valid(id.c_str())) {
    return fail("'" + id +
                "' cannot name a single application: it is no valid application identifier");
  }
  for (const auto& name : handlers.actions) {
    if (!g_action_name_is_valid(name.c_str()))
      return fail("'" + name + "' is no valid action name");
  }

  // GtkApplication rather than GApplication: a launch hands its start-up
  // notification over with it, so the running window may take the focus
  // and the launcher's busy cursor ends.
  GObjectPtr<GApplication> app(
      G_APPLICATION(gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS)));
  std::unique_ptr<SingleInstance> self(new SingleInstance(std::move(handlers)));
  for (const auto& name : self->handlers_.actions) {
    GObjectPtr<GSimpleAction> action(g_simple_action_new(name.c_str(), nullptr));
    g_signal_connect(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer data) {
          static_cast<SingleInstance*>(data)->handlers_.action(g_action_get_name(G_ACTION(a)));
        }),
        self.get());
    g_action_map_add_action(G_ACTION_MAP(app.get()), G_ACTION(action.get()));
  }
  g_signal_connect(app.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     static_cast<SingleInstance*>(data)->handlers_.reopen();
                   }),
                   self.get());

  // Without a session bus, registration succeeds with no connection and
  // nothing unique about it; on a bus of this process's own, no other
  // launch would find it.
  if (!on_linux::has_private_session_bus() && g_application_register(app.get(), nullptr, nullptr) &&
      g_application_get_dbus_connection(app.get())) {
    if (!g_application_get_is_remote(app.get())) {
      self->application_ = std::move(app);
      return self;
    }
    GDBusConnection* bus = g_application_get_dbus_connection(app.get());
    const ClaimAnswer answer = answer_claim(bus_name_holder(bus, id), geteuid(), "the session bus");
    g_signal_handlers_disconnect_by_data(app.get(), self.get());
    if (!answer.hand_over) {
      say(answer.note);
      // A registration cannot be taken back, and letting it go unregistered
      // warns: it stays until the process ends, unused.
      static_cast<void>(app.release());
      return self;
    }
    // Activates the running one (with this launch's start-up notice), then
    // flushes and unregisters: nothing of this launch stays on the bus.
    g_application_run(app.get(), 0, nullptr);
    return std::unique_ptr<SingleInstance>();
  }
  // No session bus (or none that answers): the X server is the one place
  // every launch on this display shares.
  g_signal_handlers_disconnect_by_data(app.get(), self.get());
  app.reset();

  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return self;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Atom selection = XInternAtom(xdisplay, (kSelectionPrefix + id).c_str(), False);
  const Atom reopen = XInternAtom(xdisplay, kReopenMessage, False);

  GdkWindowAttr attributes{};
  attributes.wclass = GDK_INPUT_ONLY;
  attributes.window_type = GDK_WINDOW_TOPLEVEL;
  attributes.override_redirect = TRUE;
  attributes.x = attributes.y = -100;
  attributes.width = attributes.height = 1;
  // gdk_x11_get_server_time waits for a property change on the window.
  attributes.event_mask = GDK_PROPERTY_CHANGE_MASK;
  GdkWindow* window = gdk_window_new(nullptr, &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_NOREDIR);
  if (!window) return self;
  const ::Window own = gdk_x11_window_get_xid(window);
  const guint32 now = gdk_x11_get_server_time(window);

  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    XGrabServer(xdisplay);
    const ::Window holder = XGetSelectionOwner(xdisplay, selection);
    if (holder == None) XSetSelectionOwner(xdisplay, selection, own, now);
    XUngrabServer(xdisplay);
    XSync(xdisplay, False);
    if (holder == None) {
      if (XGetSelectionOwner(xdisplay, selection) != own) continue;
      self->selection_window_ = window;
      self->reopen_atom_ = reopen;
      gdk_window_add_filter(window, &SingleInstance::filter, self.get());
      return self;
    }
    const std::optional<long> pid = x_client_pid(display, holder);
    const ClaimAnswer answer = answer_claim({pid, pid ? on_linux::user_of(*pid) : std::nullopt}, geteuid(),
                                            "the X display");
    if (!answer.hand_over) {
      say(answer.note);
      break;
    }
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = holder;
    message.xclient.message_type = reopen;
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(now);
    gdk_x11_display_error_trap_push(display);
    XSendEvent(xdisplay, holder, False, NoEventMask, &message);
    XSync(xdisplay, False);
    if (gdk_x11_display_error_trap_pop(display) == 0) {
      gdk_window_destroy(window);
      // The running window ends this launch's busy cursor by showing; tell
      // the launcher ourselves, as nothing carries our start-up id there.
      gdk_notify_startup_complete();
      gdk_display_flush(display);
      return std::unique_ptr<SingleInstance>();
    }
  }
  // Nobody could be reached and nothing claimed: this launch runs on its own.
  gdk_window_destroy(window);
  return self;
}

GdkFilterReturn SingleInstance::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<SingleInstance*>(data);
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type != ClientMessage || event->xclient.message_type != self->reopen_atom_) {
    return GDK_FILTER_CONTINUE;
  }
  self->handlers_.reopen();
  return GDK_FILTER_REMOVE;
}

SingleInstance::~SingleInstance() {
  if (application_) g_signal_handlers_disconnect_by_data(application_.get(), this);
  if (selection_window_) {
    gdk_window_remove_filter(selection_window_, &SingleInstance::filter, this);
    gdk_window_destroy(selection_window_);
  }
}

}  // namespace shell::gtk
