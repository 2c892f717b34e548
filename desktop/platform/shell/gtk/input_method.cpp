// The input method's compositions in a window's page.
#include "gobject.hpp"
#include "window.hpp"

namespace shell::gtk {

// A syllable still being composed when the window hides or loses the focus
// is committed to the page once. Losing the focus, the engine confirms the
// composition it shows in the page and then tells the input method, which
// commits the same text again; a key the input method was still working on
// then (the Alt of the combination that hides the window) can end the
// composition once more. So from the moment the window loses the focus or
// hides with a composition in the page until it has the focus again on
// screen, the engine gets no commit from the input method. Without one in
// the page (the input method ended it, its commit still on the way), the
// commit that follows is the only copy and goes through.
void ShellWindow::watch_composition() {
  WebKitInputMethodContext* im = webkit_web_view_get_input_method_context(view_);
  if (!im) return;
  g_signal_connect(im, "preedit-started", G_CALLBACK(on_composition_empty), this);
  g_signal_connect(im, "preedit-finished", G_CALLBACK(on_composition_empty), this);
  g_signal_connect(im, "committed", G_CALLBACK(on_composition_committed), this);
  g_signal_connect(im, "preedit-changed", G_CALLBACK(on_composition_changed), this);
}

// Just started or finished, a composition shows nothing in the page.
void ShellWindow::on_composition_empty(WebKitInputMethodContext*, gpointer self) {
  static_cast<ShellWindow*>(self)->composing_ = false;
}

void ShellWindow::on_composition_committed(WebKitInputMethodContext*, const char*, gpointer self) {
  static_cast<ShellWindow*>(self)->composing_ = false;
}

void ShellWindow::on_composition_changed(WebKitInputMethodContext* im, gpointer self) {
  gchar* raw = nullptr;
  webkit_input_method_context_get_preedit(im, &raw, nullptr, nullptr);
  GCharPtr text(raw);
  static_cast<ShellWindow*>(self)->composing_ = text && *text;
}

void ShellWindow::hold_commits() {
  // The window's handlers may run before its view exists and after it is gone.
  if (!view_ || !composing_ || held_commits_) return;
  WebKitInputMethodContext* im = webkit_web_view_get_input_method_context(view_);
  if (!im) return;
  // The engine ends the composition as the window goes.
  composing_ = false;
  held_commits_ = GObjectPtr<WebKitInputMethodContext>::ref(im);
  const guint committed = g_signal_lookup("committed", WEBKIT_TYPE_INPUT_METHOD_CONTEXT);
  const auto match = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
  while (gulong handler = g_signal_handler_find(im, match, committed, 0, nullptr, nullptr, nullptr)) {
    g_signal_handler_block(im, handler);
    held_handlers_.push_back(handler);
  }
}

void ShellWindow::release_commits() {
  if (!held_commits_) return;
  for (gulong handler : held_handlers_) g_signal_handler_unblock(held_commits_.get(), handler);
  held_handlers_.clear();
  held_commits_.reset();
}

}  // namespace shell::gtk
