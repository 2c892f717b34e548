/*
 * One About dialog at a time is built from the given details and remembered in a global pointer,
 * which decides whether a call builds a dialog or raises the open one.
 */
#include "about.hpp"

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "window.hpp"

namespace shell::gtk {

namespace {

// The one About dialog; cleared by GTK when the dialog goes.
GtkWidget* g_about = nullptr;

}  // namespace

void show_about(ShellWindow* window, const AboutInfo& info) {
  // The open dialog keeps its first details and parent; the new arguments are ignored.
  if (g_about) {
    gtk_window_present(GTK_WINDOW(g_about));
    return;
  }
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, info.name.c_str());
  gtk_about_dialog_set_version(about, info.version.c_str());
  if (info.copyright) gtk_about_dialog_set_copyright(about, info.copyright->c_str());
  if (info.authors) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = info.authors->find('\n', start)) != std::string::npos;
         start = nl + 1) {
      lines.push_back(info.authors->substr(start, nl - start));
    }
    lines.push_back(info.authors->substr(start));
    // Pointers are taken only once `lines` is complete, because a growing vector moves its strings
    // and would leave them dangling.
    std::vector<const char*> names;
    for (const auto& l : lines) {
      if (!l.empty()) names.push_back(l.c_str());
    }
    // GTK finds the end of the list by this null.
    names.push_back(nullptr);
    gtk_about_dialog_set_authors(about, names.data());
  }
  // No logo: the dialog would otherwise fall back to a default picture.
  gtk_about_dialog_set_logo(about, nullptr);
  gtk_about_dialog_set_logo_icon_name(about, nullptr);

  if (window && !window->destroyed()) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), window->gtk_window());
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  // Any response, such as the Close button's, destroys the dialog, and the weak pointer below then
  // resets g_about.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_about = dialog;
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&g_about));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace shell::gtk
