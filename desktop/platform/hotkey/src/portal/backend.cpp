#include "portal/backend.hpp"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <glib/owned.hpp>

#include "portal/replies.hpp"
#include "portal/trigger.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace hotkey::portal {

namespace {

constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";
// Opening a session asks the user nothing: a portal that has not answered
// within this time is taken for a broken one. Binding may wait for the
// user's answer in the desktop's own dialog, for as long as the user takes.
constexpr guint kSessionAnswerSeconds = 5;
constexpr int kSessionCallTimeoutMs = 5'000;
constexpr int kCallTimeoutMs = 25'000;

using ConnectionPtr = glib::GObjectPtr<GDBusConnection>;
using VariantPtr = glib::GVariantPtr;
using ErrorPtr = glib::GErrorPtr;
using ContextPtr = glib::GMainContextPtr;
using SourcePtr = glib::AttachedSourcePtr;
using glib::GCharPtr;

// Sessions still open when the process ends: the event loop ends the
// process with exit(), so no destructor runs then.
struct OpenSessions {
  std::mutex mutex;
  std::vector<std::pair<ConnectionPtr, std::string>> list;
};
OpenSessions& open_sessions() {
  static OpenSessions* sessions = [] {
    auto* s = new OpenSessions;
    std::atexit([] {
      auto& open = open_sessions();
      std::lock_guard lock(open.mutex);
      for (auto& [bus, path] : open.list) {
        VariantPtr(g_dbus_connection_call_sync(bus.get(), kBusName, path.c_str(), kSession, "Close",
                                               nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                               nullptr, nullptr));
      }
      open.list.clear();
    });
    return s;
  }();
  return *sessions;
}

// The object path of a request or session the portal makes for this
// connection under `token`.
std::string handle_path(GDBusConnection* bus, const char* kind, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPath) + "/" + kind + "/" + sender + "/" + token;
}

std::string new_token() {
  static std::atomic<unsigned> counter{0};
  return "hotkey" + std::to_string(++counter) + "_" + std::to_string(g_random_int());
}

std::string error_text(const GError* error) {
  if (error == nullptr) return "no reason given";
  GCharPtr remote(g_dbus_error_get_remote_error(error));
  std::string text = error->message;
  // The message already names the remote error; strip GDBus's prefix.
  if (remote) {
    const std::string prefix = "GDBus.Error:" + std::string(remote.get()) + ": ";
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
  }
  return text;
}

// The answer of a portal request, or why there is none.
struct Answer {
  bool done = false;
  guint32 response = 2;
  VariantPtr results;
};

class PortalBackend final : public Shortcuts {
 public:
  explicit PortalBackend(ConnectionPtr bus) : bus_(std::move(bus)) {}

  ~PortalBackend() override {
    if (activated_) g_dbus_connection_signal_unsubscribe(bus_.get(), activated_);
    if (deactivated_) g_dbus_connection_signal_unsubscribe(bus_.get(), deactivated_);
    if (closed_) g_dbus_connection_signal_unsubscribe(bus_.get(), closed_);
    close_session();
  }

  void start(Sink sink) override { sink_ = std::move(sink); }

  void describe(const Combination& combination, std::string_view description) override {
    descriptions_[combination.id()] = std::string(description);
  }

  bool unusable() const override { return unusable_; }

  shell::Result<> grab(const Combination& combination) override {
    const std::string key(code_name(combination.key));
    auto trigger = trigger_text(combination);
    if (!trigger) return std::unexpected(trigger.error());
    if (session_.empty()) {
      if (auto opened = open_session(); !opened) {
        return shell::fail("CreateSession failed for " + key + " (" + opened.error().message + ")");
      }
    }
    std::map<std::uint32_t, Combination> wanted = bound_;
    wanted[combination.id()] = combination;
    auto bound = bind(wanted);
    if (!bound)
      return shell::fail("BindShortcuts failed for " + key + " (" + bound.error().message + ")");
    if (!bound->contains(shortcut_id(combination))) {
      return shell::fail("BindShortcuts failed for " + key + " (the portal bound no key to it)");
    }
    bound_ = std::move(wanted);
    return {};
  }

  // The portal has no way to take back one shortcut: its events are no
  // longer passed on.
  void ungrab(const Combination& combination) override { bound_.erase(combination.id()); }

 private:
  static std::string shortcut_id(const Combination& combination) { return combination.to_string(); }

  // Calls a portal method whose answer comes later, as the Response signal
  // of a request object, and waits for it on a private main context: the
  // application's own loop does not run meanwhile, so nothing it dispatches
  // can reach the service in the middle of a registration.
  // `answer_seconds` bounds the wait for the answer (none: no bound), and
  // `call_ms` the method call itself. A failure other than the user's
  // refusal marks the portal unusable.
  shell::Result<VariantPtr> request(const char* method,
                                    const std::function<GVariant*(const char*)>& params,
                                    std::optional<guint> answer_seconds, int call_ms) {
    const std::string token = new_token();
    std::string path = handle_path(bus_.get(), "request", token);
    ContextPtr context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    Answer answer;
    bool declined = false;
    auto on_response = [](GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer data) {
      auto* answer = static_cast<Answer*>(data);
      auto response = read_response(parameters);
      if (!response) return;
      answer->response = response->code;
      answer->results = std::move(response->results);
      answer->done = true;
    };
    auto subscribe = [&](const std::string& object) {
      return g_dbus_connection_signal_subscribe(bus_.get(), kBusName, kRequest, "Response",
                                                object.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                on_response, &answer, nullptr);
    };
    // Subscribed before the call: the bus handles our match rule first, so
    // even an answer sent at once is not missed.
    guint subscription = subscribe(path);

    GError* raw = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), kBusName, kPath, kInterface, method, params(token.c_str()),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, call_ms, nullptr, &raw));
    ErrorPtr error(raw);
    shell::Result<VariantPtr> result = shell::fail(error_text(error.get()));
    if (reply) {
      const char* handle = nullptr;
      g_variant_get(reply.get(), "(&o)", &handle);
      // Portals older than request tokens choose the path themselves.
      if (path != handle) {
        g_dbus_connection_signal_unsubscribe(bus_.get(), subscription);
        path = handle;
        subscription = subscribe(path);
      }
      bool timed_out = false;
      SourcePtr timeout;
      if (answer_seconds) {
        timeout = SourcePtr(g_timeout_source_new_seconds(*answer_seconds));
        g_source_set_callback(
            timeout.get(),
            [](gpointer data) {
              *static_cast<bool*>(data) = true;
              return G_SOURCE_REMOVE;
            },
            &timed_out, nullptr);
        g_source_attach(timeout.get(), context.get());
      }
      // What the application asked of the display so far (its window) is
      // on its way before the wait, which may be for the user's answer.
      if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
      while (!answer.done && !timed_out) g_main_context_iteration(context.get(), TRUE);
      if (!answer.done) {
        VariantPtr(g_dbus_connection_call_sync(bus_.get(), kBusName, path.c_str(), kRequest,
                                               "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                               2000, nullptr, nullptr));
        result = shell::fail("no answer within " + std::to_string(*answer_seconds) + " s");
      } else if (answer.response == 0) {
        result = std::move(answer.results);
      } else if (answer.response == 1) {
        result = shell::fail("the user declined it");
        declined = true;
      } else {
        result = shell::fail("the portal refused it");
      }
    }
    if (!result && !declined) unusable_ = true;
    g_dbus_connection_signal_unsubscribe(bus_.get(), subscription);
    g_main_context_pop_thread_default(context.get());
    return result;
  }

  shell::Result<> open_session() {
    const std::string session_token = new_token();
    auto results = request("CreateSession", [&](const char* token) {
      GVariantBuilder options;
      g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
      g_variant_builder_add(&options, "{sv}", "session_handle_token",
                            g_variant_new_string(session_token.c_str()));
      return g_variant_new("(a{sv})", &options);
    }, kSessionAnswerSeconds, kSessionCallTimeoutMs);
    if (!results) return std::unexpected(results.error());
    auto session = session_handle(results->get());
    if (!session) return std::unexpected(session.error());
    session_ = std::move(*session);
    {
      auto& open = open_sessions();
      std::lock_guard lock(open.mutex);
      open.list.emplace_back(ConnectionPtr::ref(bus_.get()), session_);
    }
    subscribe_events();
    return {};
  }

  void close_session() {
    if (session_.empty()) return;
    VariantPtr(g_dbus_connection_call_sync(bus_.get(), kBusName, session_.c_str(), kSession,
                                           "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                           nullptr, nullptr));
    forget_session();
  }

  void forget_session() {
    auto& open = open_sessions();
    std::lock_guard lock(open.mutex);
    std::erase_if(open.list, [&](auto& entry) {
      return entry.first.get() == bus_.get() && entry.second == session_;
    });
    session_.clear();
    bound_.clear();
  }

  // On the main context: events reach the sink on the main thread.
  void subscribe_events() {
    if (activated_ == 0) {
      activated_ = g_dbus_connection_signal_subscribe(bus_.get(), kBusName, kInterface, "Activated",
                                                      kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      on_event, this, nullptr);
      deactivated_ = g_dbus_connection_signal_subscribe(
          bus_.get(), kBusName, kInterface, "Deactivated", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          on_event, this, nullptr);
    }
    if (closed_) g_dbus_connection_signal_unsubscribe(bus_.get(), closed_);
    closed_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kBusName, kSession, "Closed", session_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           gpointer data) {
          // The portal ended the session (it restarted, say): a later
          // registration opens a new one.
          static_cast<PortalBackend*>(data)->forget_session();
        },
        this, nullptr);
  }

  shell::Result<std::map<std::string, std::string>> bind(
      const std::map<std::uint32_t, Combination>& wanted) {
    auto results = request("BindShortcuts", [&](const char* token) {
      GVariantBuilder shortcuts;
      g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
      for (const auto& [id, combination] : wanted) {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        auto described = descriptions_.find(id);
        const std::string description =
            described != descriptions_.end() && !described->second.empty()
                ? described->second
                : combination.to_string();
        g_variant_builder_add(&properties, "{sv}", "description",
                              g_variant_new_string(description.c_str()));
        if (auto trigger = trigger_text(combination)) {
          g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                                g_variant_new_string(trigger->c_str()));
        }
        g_variant_builder_add(&shortcuts, "(s@a{sv})", shortcut_id(combination).c_str(),
                              g_variant_builder_end(&properties));
      }
      GVariantBuilder options;
      g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
      return g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options);
    }, std::nullopt, kCallTimeoutMs);
    if (!results) return std::unexpected(results.error());
    return bound_triggers(results->get());
  }

  static void on_event(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                       GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalBackend*>(data);
    const auto event = read_shortcut_signal(parameters);
    if (!event) return;
    if (self->session_.empty() || self->session_ != event->session || !self->sink_) return;
    for (const auto& [number, combination] : self->bound_) {
      if (shortcut_id(combination) != event->id) continue;
      const bool pressed = g_strcmp0(signal, "Activated") == 0;
      if (pressed) pass_on_activation_token(event->activation_token);
      self->sink_(Event{number, pressed ? KeyState::Pressed : KeyState::Released});
      return;
    }
  }

  // A token the compositor gave with the press lets the window that the
  // handler shows take the focus from the application in front.
  static void pass_on_activation_token(const std::string& activation_token) {
    const char* token = activation_token.c_str();
    if (!*token) return;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
      gdk_wayland_display_set_startup_notification_id(display, token);
#endif
    if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_startup_notification_id(display, token);
  }

  ConnectionPtr bus_;
  Sink sink_;
  std::string session_;
  std::map<std::uint32_t, Combination> bound_;
  std::map<std::uint32_t, std::string> descriptions_;
  guint activated_ = 0;
  guint deactivated_ = 0;
  guint closed_ = 0;
  bool unusable_ = false;
};

VariantPtr portal_property(GDBusConnection* bus, const char* interface, const char* name) {
  VariantPtr reply(
      g_dbus_connection_call_sync(bus, kBusName, kPath, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  return VariantPtr(value);
}

}  // namespace

bool wayland_session() {
  const char* display = g_getenv("WAYLAND_DISPLAY");
  const char* type = g_getenv("XDG_SESSION_TYPE");
  return (display && *display) || g_strcmp0(type, "wayland") == 0;
}

std::unique_ptr<Shortcuts> make_backend_if_offered(const std::string& app_id) {
  GError* raw = nullptr;
  ConnectionPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!bus) return nullptr;
  // Asking starts the portal if the bus can; a bus without one answers at once.
  if (!portal_property(bus.get(), kInterface, "version")) return nullptr;
  // Portals that know host applications only by what they are told (newer
  // than the first version of GlobalShortcuts) learn the identifier here,
  // before any other call; older ones have no such interface.
  if (!app_id.empty()) {
    VariantPtr(g_dbus_connection_call_sync(bus.get(), kBusName, kPath, kRegistry, "Register",
                                           g_variant_new("(sa{sv})", app_id.c_str(), nullptr),
                                           nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                           nullptr));
  }
  return std::make_unique<PortalBackend>(std::move(bus));
}

}  // namespace hotkey::portal
