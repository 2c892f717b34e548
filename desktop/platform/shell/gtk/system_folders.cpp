// The folders primitive: the XDG base and user directories, through GLib.
#include "gtk_app.hpp"
#include "proc.hpp"

namespace shell::gtk {

namespace {

// GLib returns null for a user directory that is not configured, and a std::string must not be
// built from null, so that case becomes nullopt. The path is copied because GLib owns the string.
std::optional<std::string> special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir) return std::nullopt;
  return std::string(dir);
}

}  // namespace

// The home, temporary and XDG base directories convert directly, since GLib falls back to a
// default path when their environment variable is unset. The user directories may be missing and
// so go through special().
std::optional<std::string> GtkRuntime::folder(Folder which) {
  switch (which) {
    case Folder::Home:
      return g_get_home_dir();
    case Folder::Temp:
      return g_get_tmp_dir();
    case Folder::Runtime:
      return g_get_user_runtime_dir();
    case Folder::Executable:
      return on_linux::executable_folder();
    case Folder::Data:
      return g_get_user_data_dir();
    case Folder::Config:
      return g_get_user_config_dir();
    case Folder::Cache:
      return g_get_user_cache_dir();
    case Folder::State:
      return g_get_user_state_dir();
    case Folder::Desktop:
      return special(G_USER_DIRECTORY_DESKTOP);
    case Folder::Documents:
      return special(G_USER_DIRECTORY_DOCUMENTS);
    case Folder::Downloads:
      return special(G_USER_DIRECTORY_DOWNLOAD);
    case Folder::Music:
      return special(G_USER_DIRECTORY_MUSIC);
    case Folder::Pictures:
      return special(G_USER_DIRECTORY_PICTURES);
    case Folder::Public:
      return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case Folder::Templates:
      return special(G_USER_DIRECTORY_TEMPLATES);
    case Folder::Videos:
      return special(G_USER_DIRECTORY_VIDEOS);
  }
  // Reached only with a value outside the cases listed above.
  return std::nullopt;
}

}  // namespace shell::gtk
