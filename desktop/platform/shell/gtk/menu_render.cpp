/*
 * Turns menu model items into GTK widgets and carries a choice back to the core. The renderer
 * walks the model: fill renders the shown items, render hands a submenu to submenu(), and that
 * calls fill again for the level below. An item that can be chosen owns a Choice through its
 * signal connection, so it still works after the renderer is gone. Window entries are the one part
 * not built up front: they are rebuilt when their submenu is shown.
 */
#include "menu_render.hpp"

#include <cctype>
#include <memory>
#include <string>

#include "gobject.hpp"
#include "gtk_app.hpp"
#include "menu/menu_choice.hpp"
#include "menu/menu_objects.hpp"
#include "menu/menu_text.hpp"
#include "menu/window_list.hpp"
#include "menu_bar.hpp"
#include "pixbuf_decode.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

// What a rendered item does when chosen; owned by its signal connection.
// An item of a window's bar or pop-up acts on that window; one of a menu
// shown elsewhere (a tray's) on the active window, else the first.
struct Choice {
  GtkRuntime* app;
  // Weak, so a menu does not keep a closed window alive; on_activate locks it and ignores the
  // choice when the window is gone.
  std::weak_ptr<ShellWindow> window;
  // Tells a menu whose window has gone from one that never had a window: the weak pointer cannot
  // be locked in either case.
  bool of_window;
  MenuAction action;
  std::string id;
  std::uint64_t object;
  bool check;
  AboutInfo about;
};

// Returns 0 for a name it does not know, and render then skips the chord. One-character keys are
// tested first, so "F" is the letter and "F5" the function key.
guint keyval_of(const std::string& key) {
  if (key.size() == 1) {
    const auto c = static_cast<unsigned char>(key[0]);
    // Shortcuts match on the unshifted key; Shift is a modifier of its own.
    return gdk_unicode_to_keyval(std::isalpha(c) ? std::tolower(c) : c);
  }
  if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]))) {
    // The function keyvals are consecutive: "F11" gives 11 - 1 = 10, and GDK_KEY_F1 + 10 is
    // GDK_KEY_F11.
    return GDK_KEY_F1 + guint(std::stoi(key.substr(1)) - 1);
  }
  static const std::pair<const char*, guint> named[] = {
      {"Space", GDK_KEY_space},
      {"Tab", GDK_KEY_Tab},
      {"Enter", GDK_KEY_Return},
      {"Escape", GDK_KEY_Escape},
      {"Backspace", GDK_KEY_BackSpace},
      {"Delete", GDK_KEY_Delete},
      {"Insert", GDK_KEY_Insert},
      {"Home", GDK_KEY_Home},
      {"End", GDK_KEY_End},
      {"PageUp", GDK_KEY_Page_Up},
      {"PageDown", GDK_KEY_Page_Down},
      {"Up", GDK_KEY_Up},
      {"Down", GDK_KEY_Down},
      {"Left", GDK_KEY_Left},
      {"Right", GDK_KEY_Right},
  };
  for (const auto& [name, keyval] : named) {
    if (key == name) return keyval;
  }
  return 0;
}

GdkModifierType mods_of(const KeyChord& chord) {
  int mods = 0;
  if (chord.control) mods |= GDK_CONTROL_MASK;
  if (chord.shift) mods |= GDK_SHIFT_MASK;
  if (chord.alt) mods |= GDK_MOD1_MASK;
  if (chord.super) mods |= GDK_SUPER_MASK;
  return GdkModifierType(mods);
}

void on_activate(GtkMenuItem* item, gpointer data) {
  const auto& choice = *static_cast<const Choice*>(data);
  auto window = choice.window.lock();
  if (window && window->destroyed()) window.reset();
  if (choice.of_window && !window) return;
  MenuChoice chosen{choice.action, choice.id, choice.object, choice.check, false};
  if (choice.check) {
    // GTK flips a check item before the connected handlers run, so this reads the new state, not
    // the one the item was rendered with.
    chosen.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
  }
  menu_item_chosen(*choice.app, choice.of_window ? window.get() : nullptr, chosen, choice.about);
}

// Marks the widgets that list_windows adds, its separator included, so the next opening removes
// those and leaves the submenu's own items.
constexpr const char* kWindowEntryKey = "shell-window-entry";

struct WindowEntry {
  GtkRuntime* app;
  std::string label;
};

void on_window_entry(GtkMenuItem*, gpointer data) {
  const auto& entry = *static_cast<WindowEntry*>(data);
  window_list_entry_chosen(*entry.app, entry.label);
}

// The window list: after the submenu's own items, its entries, made afresh
// each time the submenu opens.
void list_windows(GtkWidget* menu, gpointer data) {
  auto* owner = static_cast<ShellWindow*>(data);
  // The returned list is a copy, so destroying entries during the walk does not disturb it.
  GListPtr children(gtk_container_get_children(GTK_CONTAINER(menu)));
  bool own_items = false;
  for (GList* c = children.get(); c; c = c->next) {
    if (g_object_get_data(G_OBJECT(c->data), kWindowEntryKey)) {
      gtk_widget_destroy(GTK_WIDGET(c->data));
    } else {
      own_items = true;
    }
  }
  auto add = [&](GtkWidget* entry) {
    g_object_set_data(G_OBJECT(entry), kWindowEntryKey, GINT_TO_POINTER(1));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    gtk_widget_show(entry);
  };
  const auto entries = window_list_entries(owner->app(), owner);
  // The separator stands only between two groups: with three windows and no items of its own, the
  // submenu starts straight with the first window.
  if (!entries.empty() && own_items) add(gtk_separator_menu_item_new());
  for (const WindowListEntry& e : entries) {
    GtkWidget* entry = gtk_check_menu_item_new_with_label(e.title.c_str());
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(entry), TRUE);
    // Done while no handler is connected: activating the entry emits "activate", which would count
    // as choosing the current window each time the list is built.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), e.current);
    g_signal_connect_data(
        entry, "activate", G_CALLBACK(on_window_entry), new WindowEntry{&owner->app(), e.label},
        [](gpointer p, GClosure*) { delete static_cast<WindowEntry*>(p); }, GConnectFlags(0));
    add(entry);
  }
}

}  // namespace

bool offers(MenuAction action) {
  return action != MenuAction::Services && action != MenuAction::HideOthers;
}

void clear_menu(GtkContainer* container) {
  GListPtr children(gtk_container_get_children(container));
  for (GList* c = children.get(); c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
}

void MenuRenderer::fill(GtkMenuShell* shell, const std::vector<MenuItem>& items) {
  for (const MenuItem* item : shown_items(items, offers)) {
    if (GtkWidget* w = render(*item)) gtk_menu_shell_append(shell, w);
  }
}

GtkWidget* MenuRenderer::submenu(const std::string& title, const std::vector<MenuItem>& items,
                                 bool enabled, std::uint64_t object, const std::string& id) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(underscore_mnemonic(title).c_str());
  gtk_widget_set_sensitive(top, enabled);
  // This reference holds the menu while it is being filled. Attaching it gives the title item a
  // reference of its own; a menu that is not attached is destroyed below.
  auto menu = GObjectPtr<GtkWidget>::ref_sink(gtk_menu_new());
  if (accel) gtk_menu_set_accel_group(GTK_MENU(menu.get()), accel);
  fill(GTK_MENU_SHELL(menu.get()), items);
  const bool filled = GListPtr(gtk_container_get_children(GTK_CONTAINER(menu.get()))) != nullptr;
  const bool lists = lists_windows(window_list, object, id);
  // list_windows dereferences this pointer, so a renderer that has a window list needs a window
  // too.
  if (lists) g_signal_connect(menu.get(), "show", G_CALLBACK(list_windows), window);
  // A window list is attached even while it has no items, since its entries are added only on
  // opening.
  if (filled || lists) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu.get());
  } else {
    gtk_widget_destroy(menu.get());
  }
  return top;
}

GtkWidget* MenuRenderer::render(const MenuItem& item) {
  using Kind = MenuItem::Kind;
  if (item.kind == Kind::Separator) return gtk_separator_menu_item_new();
  if (item.kind == Kind::Submenu) {
    return submenu(item.title, item.items, item.enabled, item.object, item.id);
  }

  const std::string label = underscore_mnemonic(item.title);
  GtkWidget* w = nullptr;
  GtkWidget* accel_label = nullptr;
  if (item.kind == Kind::Check) {
    w = gtk_check_menu_item_new_with_mnemonic(label.c_str());
    // Set before the handler is connected: setting it emits "activate".
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
    accel_label = gtk_bin_get_child(GTK_BIN(w));
  } else if (item.kind == Kind::Icon) {
    w = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* image = gtk_image_new();
    if (item.icon) {
      if (auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
              pixbuf_of_rgba(item.icon->width, item.icon->height, item.icon->rgba))) {
        const int size =
            16 * (window ? gtk_widget_get_scale_factor(GTK_WIDGET(window->gtk_window())) : 1);
        auto scaled = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_scale_simple(pixbuf.get(), size, size, GDK_INTERP_BILINEAR));
        gtk_image_set_from_pixbuf(GTK_IMAGE(image), scaled ? scaled.get() : pixbuf.get());
      }
    }
    // Requested with or without a picture, so the label of an icon item that has none keeps the
    // same indent.
    gtk_widget_set_size_request(image, 16, 16);
    // An item with a box as its child gets no label from GTK, so the mnemonic and the accelerator
    // must be tied to the item by hand.
    accel_label = gtk_accel_label_new(label.c_str());
    gtk_label_set_use_underline(GTK_LABEL(accel_label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(accel_label), 0.0f);
    gtk_label_set_mnemonic_widget(GTK_LABEL(accel_label), w);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(accel_label), w);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(box), accel_label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w), box);
  } else {
    w = gtk_menu_item_new_with_mnemonic(label.c_str());
    accel_label = gtk_bin_get_child(GTK_BIN(w));
  }
  gtk_widget_set_sensitive(w, item.enabled);

  std::vector<KeyChord> chords;
  if (item.accelerator) chords.push_back(pc_chord(*item.accelerator));
  // Full screen is F11 wherever GTK is used; the mapped chord stays too.
  if (item.action == MenuAction::ToggleFullScreen)
    chords.insert(chords.begin(), KeyChord{.key = "F11"});
  // F11 comes first because, without an accelerator group, the loop stops after the first shortcut
  // it can show. With a group every chord with a known key is bound, so both F11 and the mapped
  // one work.
  for (const KeyChord& chord : chords) {
    const guint key = keyval_of(chord.key);
    if (key == 0) continue;
    if (accel) {
      gtk_widget_add_accelerator(w, "activate", accel, key, mods_of(chord), GTK_ACCEL_VISIBLE);
    } else if (accel_label && GTK_IS_ACCEL_LABEL(accel_label)) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(accel_label), key, mods_of(chord));
      break;  // a label shows one shortcut
    }
  }

  // The about data is copied, as the renderer holds only a reference, and in fill_menu that refers
  // to a local that ends before the menu is used. Other actions carry an empty one.
  auto* choice = new Choice{&app,
                            window ? window->weak_from_this() : std::weak_ptr<ShellWindow>(),
                            window != nullptr,
                            item.action,
                            item.id,
                            item.object,
                            item.kind == Kind::Check,
                            item.action == MenuAction::About ? about : AboutInfo{}};
  // The connection owns the Choice and deletes it when the item is destroyed. Separators and
  // submenu titles have returned earlier and carry none.
  g_signal_connect_data(
      w, "activate", G_CALLBACK(on_activate), choice,
      [](gpointer p, GClosure*) { delete static_cast<Choice*>(p); }, GConnectFlags(0));
  return w;
}

void fill_menu(GtkRuntime& app, ShellWindow* window, GtkMenu* menu,
               const std::vector<MenuItem>& items) {
  clear_menu(GTK_CONTAINER(menu));
  const Menu* bar = window ? app.menu_bar() : nullptr;
  AboutInfo about = bar ? bar->about : AboutInfo{};
  // Name and version are replaced together: a bar whose about data has a name keeps its own
  // version, even an empty one. A menu without a window has no bar to ask, so it takes the
  // package's.
  if (about.name.empty()) {
    about.name = app.context().package.name;
    about.version = app.context().package.version.to_string();
  }
  MenuRenderer renderer{app, window, nullptr, about, std::nullopt};
  renderer.fill(GTK_MENU_SHELL(menu), items);
  // For a GtkMenu this shows the items but not the menu itself, which opens only when it is popped
  // up.
  gtk_widget_show_all(GTK_WIDGET(menu));
}

}  // namespace shell::gtk
