// The keys of a window: presses the engine hands back, releases of keys
// still held as the window goes.
#include <gtk/gtk.h>

#include "window.hpp"

namespace shell::gtk {

gboolean ShellWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  if (event->send_event) return FALSE;
  if (event->type == GDK_KEY_PRESS) {
    self->held_keys_[event->hardware_keycode].reset(
        gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  } else {
    self->held_keys_.erase(event->hardware_keycode);
  }
  return FALSE;
}

gboolean ShellWindow::on_view_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  for (auto& seen : self->seen_presses_) {
    if (seen.time == event->time && seen.code == event->hardware_keycode) {
      ++seen.times;
      return FALSE;
    }
  }
  self->seen_presses_.push_back({event->time, event->hardware_keycode, 1});
  if (self->seen_presses_.size() > 8) self->seen_presses_.pop_front();
  return FALSE;
}

// Runs only for presses the engine did not take. The engine takes every
// press once and hands back, as a second delivery, those the page left
// unhandled, after a note to pass on the next press it gets. When the
// window hid before the hand-back (the Alt of the combination that hides
// it), the hand-back never arrives and the note stays: the engine would
// pass on the first key after the window is shown instead of giving it to
// the page. A press left on its first delivery is given to the engine
// again, the note now spent.
gboolean ShellWindow::on_view_key_left(GtkWidget* view, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  for (const auto& seen : self->seen_presses_) {
    if (seen.time != event->time || seen.code != event->hardware_keycode) continue;
    if (seen.times != 1) return FALSE;
    gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  return FALSE;
}

// Keys still held when the window goes (the Alt of the combination that
// hides it) would be released elsewhere, and the page would see a key that
// never comes up: it gets their releases now.
void ShellWindow::release_held_keys() {
  auto held = std::move(held_keys_);
  held_keys_.clear();
  for (const auto& [code, press] : held) {
    EventPtr release(gdk_event_copy(press.get()));
    release->key.type = GDK_KEY_RELEASE;
    release->key.send_event = TRUE;
    release->key.time = gtk_get_current_event_time();
    gtk_widget_event(window_, release.get());
    if (!window_) return;
  }
}

}  // namespace shell::gtk
