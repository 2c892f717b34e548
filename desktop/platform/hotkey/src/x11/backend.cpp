// Key grabs on the X server's root window, through GDK's own connection so
// that events arrive on the main thread with GTK's.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktops.hpp"
#include "glib/owned.hpp"
#include "key_router.hpp"
#include "plugin_internal.hpp"
#include "portal/backend.hpp"
#include "shell/context.hpp"
#include "x11/keysyms.hpp"
#include "x11/modifiers.hpp"

// Last: Xlib's macros (None, Bool, Status...) clash with ordinary names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace hotkey {

namespace x11 {

namespace {

ModifierMap read_modifier_map(Display* display) {
  ModifierMap map;
  XModifierKeymap* keymap = XGetModifierMapping(display);
  if (keymap == nullptr) return map;
  for (int index = 0; index < 8; ++index) {
    for (int k = 0; k < keymap->max_keypermod; ++k) {
      const KeyCode code = keymap->modifiermap[index * keymap->max_keypermod + k];
      if (code == 0) continue;
      for (int level = 0; level < 2; ++level) {
        const KeySym symbol = XkbKeycodeToKeysym(display, code, 0, level);
        if (symbol != NoSymbol) map[index].push_back(symbol);
      }
    }
  }
  XFreeModifiermap(keymap);
  return map;
}

// The window manager's own name (_NET_WM_NAME of its check window), if one runs.
std::optional<std::string> window_manager_name(GdkDisplay* display) {
  const char* name = gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(display));
  // GDK's word for "no window manager".
  if (name == nullptr || *name == '\0' || g_strcmp0(name, "unknown") == 0) return std::nullopt;
  return std::string(name);
}

std::string describe_error(GdkDisplay* gdk_display, Display* display, int code,
                           const Combination& combination) {
  if (code == BadAccess) {
    const auto wm = window_manager_name(gdk_display);
    return "BadAccess: " +
           desktops::held_reason(combination, wm ? std::optional<std::string_view>(*wm)
                                                 : std::nullopt);
  }
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text[0] != '\0' ? std::string(text) : "X error " + std::to_string(code);
}

class X11Backend final : public Backend {
 public:
  // `limitation`: why this display's grabs are not system-wide, if they are not.
  X11Backend(GdkDisplay* display, std::optional<std::string> limitation)
      : limitation_(std::move(limitation)),
        gdk_display_(display),
        display_(gdk_x11_display_get_xdisplay(display)),
        root_window_(gdk_get_default_root_window()),
        root_(gdk_x11_window_get_xid(root_window_)) {}

  ~X11Backend() override {
    if (started_) gdk_window_remove_filter(root_window_, &X11Backend::filter, this);
    for (const auto& [id, grab] : grabs_) ungrab_variants(grab.key, grab.variants);
  }

  void start(Sink sink) override {
    sink_ = std::move(sink);
    // Holding a key then repeats presses only, without a release before each.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    gdk_window_add_filter(root_window_, &X11Backend::filter, this);
    started_ = true;
  }

  shell::Result<> grab(const Combination& combination) override {
    const std::string key_name(code_name(combination.key));
    auto symbol = keysym_for(combination.key);
    if (!symbol) return shell::fail("the key " + key_name + " has no X11 key symbol");
    const KeyCode code = XKeysymToKeycode(display_, *symbol);
    if (code == 0) {
      const char* symbol_name = XKeysymToString(*symbol);
      return shell::fail("no key of the keyboard map carries " +
                         std::string(symbol_name ? symbol_name : "its symbol") + " (key " +
                         key_name + ")");
    }
    masks_ = masks_from_map(read_modifier_map(display_));
    auto state = x11_state(combination.modifiers, masks_);
    if (!state) return std::unexpected(state.error());

    const NativeKey key{code, *state};
    if (auto other = router_.owner(key)) {
      auto taken = Combination::from_id(*other);
      return shell::fail(combination.to_string() + " is the same X11 key combination as " +
                         (taken ? taken->to_string() : "another hot-key"));
    }
    const std::vector<unsigned> variants = lock_variants(masks_);
    std::vector<unsigned> done;
    for (unsigned variant : variants) {
      // A grab that another client holds fails with BadAccess; trapped, it
      // is this call's error instead of GDK's handler ending the process.
      gdk_x11_display_error_trap_push(gdk_display_);
      XGrabKey(display_, code, *state | variant, root_, False, GrabModeAsync, GrabModeAsync);
      const int error = gdk_x11_display_error_trap_pop(gdk_display_);
      if (error != 0) {
        ungrab_variants(key, done);
        return shell::fail("XGrabKey failed for " + key_name + " (" +
                           describe_error(gdk_display_, display_, error, combination) + ")");
      }
      done.push_back(variant);
    }
    router_.bind(key, combination.id());
    grabs_[combination.id()] = Grab{key, variants};
    return {};
  }

  std::optional<std::string> limitation() const override { return limitation_; }

  void ungrab(const Combination& combination) override {
    auto it = grabs_.find(combination.id());
    if (it == grabs_.end()) return;
    ungrab_variants(it->second.key, it->second.variants);
    router_.unbind(combination.id());
    grabs_.erase(it);
  }

 private:
  struct Grab {
    NativeKey key;
    std::vector<unsigned> variants;  // as grabbed, in case the map changes
  };

  void ungrab_variants(NativeKey key, const std::vector<unsigned>& variants) {
    gdk_x11_display_error_trap_push(gdk_display_);
    for (unsigned variant : variants)
      XUngrabKey(display_, key.code, key.modifiers | variant, root_);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_);
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11Backend*>(data);
    const XEvent* event = static_cast<const XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    const auto routed = event->type == KeyPress
                            ? self->router_.press(NativeKey{
                                  key.keycode, significant_state(key.state, self->masks_)})
                            : self->router_.release(key.keycode);
    if (!routed) return GDK_FILTER_CONTINUE;
    // The press is the user's latest action for this application, though
    // GDK never sees it: a window the handler shows then carries its time,
    // and focus-stealing prevention (mutter's, say) lets it take the focus.
    if (event->type == KeyPress) mark_user_time(key.time);
    self->sink_(*routed);
    return GDK_FILTER_REMOVE;
  }

  std::optional<std::string> limitation_;
  static void mark_user_time(Time time) {
    glib::GListPtr toplevels(gdk_screen_get_toplevel_windows(gdk_screen_get_default()));
    for (GList* t = toplevels.get(); t; t = t->next) {
      auto* window = static_cast<GdkWindow*>(t->data);
      if (GDK_IS_X11_WINDOW(window)) gdk_x11_window_set_user_time(window, static_cast<guint32>(time));
    }
  }

  GdkDisplay* gdk_display_;
  Display* display_;
  GdkWindow* root_window_;
  Window root_;
  Sink sink_;
  bool started_ = false;
  ModifierMasks masks_;
  KeyRouter router_;
  std::map<std::uint32_t, Grab> grabs_;
};

}  // namespace

}  // namespace x11

namespace detail {

namespace {

shell::Result<std::unique_ptr<Backend>> make_x11_backend(std::optional<std::string> limitation) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return shell::fail("no display is open");
  if (!GDK_IS_X11_DISPLAY(display)) {
    return shell::fail(std::string("global key grabs need an X11 display, and GDK runs on ") +
                       G_OBJECT_TYPE_NAME(display));
  }
  return std::unique_ptr<Backend>(std::make_unique<x11::X11Backend>(display, std::move(limitation)));
}

// The portal while it serves; once it turns out unable to (its desktop
// backend failed, the session request went unanswered), the grab on
// XWayland for good. The user declining stays the portal's answer.
class PortalOrGrab final : public Backend {
 public:
  explicit PortalOrGrab(std::unique_ptr<portal::Shortcuts> portal) : portal_(std::move(portal)) {}

  void start(Sink sink) override {
    sink_ = std::move(sink);
    portal_->start(sink_);
  }

  void describe(const Combination& combination, std::string_view description) override {
    if (portal_) portal_->describe(combination, description);
  }

  shell::Result<> grab(const Combination& combination) override {
    if (portal_) {
      auto grabbed = portal_->grab(combination);
      if (grabbed || !portal_->unusable()) return grabbed;
      auto grab = make_x11_backend("the desktop's shortcut portal failed: " +
                                   grabbed.error().message);
      if (!grab) return shell::fail(grabbed.error().message + "; " + grab.error().message);
      // Closes the portal's session, if it opened one.
      portal_.reset();
      grab_ = std::move(*grab);
      grab_->start(sink_);
    }
    return grab_->grab(combination);
  }

  void ungrab(const Combination& combination) override {
    if (portal_) {
      portal_->ungrab(combination);
    } else {
      grab_->ungrab(combination);
    }
  }

  std::optional<std::string> limitation() const override {
    return grab_ ? grab_->limitation() : std::nullopt;
  }

 private:
  Sink sink_;
  std::unique_ptr<portal::Shortcuts> portal_;
  std::unique_ptr<Backend> grab_;
};

}  // namespace

shell::Result<std::unique_ptr<Backend>> make_system_backend(const shell::AppHandle& app) {
  // On Wayland only the compositor sees keys pressed in other applications'
  // windows; its portal, when there is one that works, is the way to them.
  // Without it the grab below is made on XWayland and works while an X11
  // window has the focus.
  if (portal::wayland_session()) {
    if (auto portal = portal::make_backend_if_offered(app.context().config.identity.identifier)) {
      return std::unique_ptr<Backend>(std::make_unique<PortalOrGrab>(std::move(portal)));
    }
    return make_x11_backend("this desktop offers no shortcut portal");
  }
  return make_x11_backend(std::nullopt);
}

}  // namespace detail

// The plug-in over this platform's backend.
std::unique_ptr<shell::Plugin> plugin(Settings settings) {
  return detail::make_plugin(std::move(settings), detail::make_system_backend);
}

}  // namespace hotkey
