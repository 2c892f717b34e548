// The window primitives on its web view.
#include "about.hpp"
#include "bridge.hpp"
#include "gobject.hpp"
#include "menu_bar.hpp"
#include "window.hpp"

namespace shell::gtk {

// Carries out page, editing, inspector, print and menu requests on the window's web view. Nearly
// all reach it through view() rather than the view_ field, so a request can come before a window
// made at start has its view.
void ShellWindow::load(const std::string& url) { webkit_web_view_load_uri(view(), url.c_str()); }

void ShellWindow::load_html(const std::string& html) {
  // The base address is about:blank, so relative links in the markup have no site to resolve
  // against.
  webkit_web_view_load_html(view(), html.c_str(), "about:blank");
}

void ShellWindow::run_bridge_script(const std::string& script) {
  run_in_bridge_world(view(), script);
}

void ShellWindow::focus_view() { gtk_widget_grab_focus(GTK_WIDGET(view())); }

void ShellWindow::show_view(bool on) {
  on ? gtk_widget_show(GTK_WIDGET(view())) : gtk_widget_hide(GTK_WIDGET(view()));
}

void ShellWindow::set_zoom(double factor) { webkit_web_view_set_zoom_level(view(), factor); }

void ShellWindow::edit(MenuAction command) {
  const char* name = nullptr;
  switch (command) {
    case MenuAction::Undo: name = WEBKIT_EDITING_COMMAND_UNDO; break;
    case MenuAction::Redo: name = WEBKIT_EDITING_COMMAND_REDO; break;
    case MenuAction::Cut: name = WEBKIT_EDITING_COMMAND_CUT; break;
    case MenuAction::Copy: name = WEBKIT_EDITING_COMMAND_COPY; break;
    case MenuAction::Paste: name = WEBKIT_EDITING_COMMAND_PASTE; break;
    case MenuAction::SelectAll: name = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    // Commands that are not editing ones end here, so name is set whenever the call below runs.
    default: return;
  }
  // Reads view_ itself: with no view yet there is nothing to edit, and the command is dropped.
  if (view_) webkit_web_view_execute_editing_command(view_, name);
}

// Qualified, because the bare name would find this method and not the free function.
void ShellWindow::show_about(const AboutInfo& about) { gtk::show_about(this, about); }

void ShellWindow::set_background(const Rgba& colour) {
  // GdkRGBA channels run from 0 to 1 and are passed on unscaled, so the colour must already be in
  // that range.
  const GdkRGBA rgba{colour.red, colour.green, colour.blue, colour.alpha};
  webkit_web_view_set_background_color(view(), &rgba);
}

bool ShellWindow::inspector_open() {
  return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view())) != nullptr;
}

void ShellWindow::show_inspector(bool on) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view());
  on ? webkit_web_inspector_show(inspector) : webkit_web_inspector_close(inspector);
}

void ShellWindow::print() {
  GObjectPtr<WebKitPrintOperation> op(webkit_print_operation_new(view()));
  // Blocks until the dialog is closed; its answer is dropped, so a cancelled print looks the same
  // to the caller.
  webkit_print_operation_run_dialog(op.get(), gtk_window());
}

Result<> ShellWindow::popup(const std::vector<MenuItem>& items, std::optional<Point> at) {
  std::optional<PopupPoint> point;
  // Without a position, point stays empty and popup_menu() is told so.
  if (at) point = PopupPoint{at->x, at->y};
  return popup_menu(*this, items, point);
}

}  // namespace shell::gtk
