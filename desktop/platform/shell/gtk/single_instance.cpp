#include "single_instance.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "process_env.hpp"

namespace shell::gtk {

namespace {

constexpr const char* kSelectionPrefix = "_SHELL_INSTANCE_";
constexpr const char* kReopenMessage = "_SHELL_INSTANCE_REOPEN";

// A selection changes hands under a grab, so two launches at the same time
// cannot both find it free; a holder that ends between the look-up and the
// message is looked up again.
constexpr int kClaimAttempts = 3;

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
  std::unique_ptr<SingleInstance> self(new SingleInstance(std::move(handlers), How::SessionBus));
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
  if (!has_private_session_bus() && g_application_register(app.get(), nullptr, nullptr) &&
      g_application_get_dbus_connection(app.get())) {
    if (!g_application_get_is_remote(app.get())) {
      self->application_ = std::move(app);
      return self;
    }
    // The call expects no answer: make sure it has left before the process ends.
    g_application_activate(app.get());
    if (GDBusConnection* bus = g_application_get_dbus_connection(app.get())) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return std::unique_ptr<SingleInstance>();
  }
  // No session bus (or none that answers): the X server is the one place
  // every launch on this display shares.
  g_signal_handlers_disconnect_by_data(app.get(), self.get());
  app.reset();
  self->how_ = How::XSelection;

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
