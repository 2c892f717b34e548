#pragma once
// One application per user session. The first process to claim the
// application's identifier serves it; a later launch finds it, asks it to
// reopen and ends. On the session bus the claim is a GApplication under the
// identifier, which also exports the application's actions; where there is
// no session bus it is an X selection named after the identifier.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gdk/gdk.h>
#include <gio/gio.h>

#include "gobject.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

class SingleInstance {
 public:
  struct Handlers {
    std::function<void()> reopen;
    std::vector<std::string> actions;
    std::function<void(const std::string& name)> action;
  };

  // The claim of the running application, or nullptr once another process
  // of this user that holds the identifier has been asked to reopen. A
  // claim held by anyone else is left alone, and this launch runs on its
  // own (saying so). Fails only on an identifier or action name that
  // cannot be used.
  static Result<std::unique_ptr<SingleInstance>> claim(const std::string& id, Handlers handlers);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  explicit SingleInstance(Handlers handlers) : handlers_(std::move(handlers)) {}
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);

  Handlers handlers_;
  GObjectPtr<GApplication> application_;
  GdkWindow* selection_window_ = nullptr;
  unsigned long reopen_atom_ = 0;
};

}  // namespace shell::gtk
