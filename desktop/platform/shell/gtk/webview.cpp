/*
 * Makes the WebKit view of a shell window and routes what happens in it back to the shell.
 * Settings are checked first, then the view is built from the shared web context, its settings and
 * a content manager that already carries the page bridge. From then on control arrives through
 * signals: navigation and context-menu handlers ask the shell's page rules, while drops, committed
 * loads and a lost web process are reported to the runtime through the ShellWindow. Automation
 * builds also let a WebDriver session take over a view of a configured window.
 */
#include "webview.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "dev/dev_server.hpp"
#include "dev_tools.hpp"
#include "gobject.hpp"
#include "gtk_app.hpp"
#include "net/origin.hpp"
#include "page/page_policy.hpp"
#include "startup_trace.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

// Returning FALSE leaves the decision to WebKit's default handling, which goes on with the
// navigation. A refused one is ignored explicitly, and TRUE then tells WebKit that the decision
// has been made.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Response decisions are of another class, so they must leave before the cast below, which holds
  // only for these two types.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? Navigation::NewWindow
                                                                          : Navigation::InPlace;
  // A request without a URI is judged as an empty string, as a std::string cannot be built from
  // null.
  if (navigation_allowed(uri ? uri : "", kind)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Files dropped onto the window are the shell's: WebKit never gets to
// open them in place of the UI.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer) {
  // Only a drag that offers a URI list is claimed. The data is requested here and arrives later in
  // on_drag_data_received; returning FALSE leaves other drags, such as selected text, to WebKit.
  GdkAtom uris = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uris) {
      gtk_drag_get_data(widget, context, uris, time);
      return TRUE;
    }
  }
  return FALSE;
}

// Second half of a drop: turns the URI list into local paths and reports them with the drop
// position, which is relative to the view. Data of another type is left for WebKit's own handler.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* data, guint, guint time, gpointer self) {
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) {
    return;
  }
  // This handler runs before the widget class's own, so stopping the emission here keeps WebKit
  // from also acting on the files.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (GStrvPtr list{gtk_selection_data_get_uris(data)}) {
    for (gchar** u = list.get(); *u; ++u) {
      // A URI that names no local file, such as an https link, converts to null and is skipped. A
      // drop of links alone therefore still reports, with an empty list.
      if (GCharPtr path{g_filename_from_uri(*u, nullptr, nullptr)}) paths.emplace_back(path.get());
    }
  }
  // The drop succeeded, but the source is told not to delete its data: the files stay where they
  // are, even if the drag was offered as a move.
  gtk_drag_finish(context, TRUE, FALSE, time);
  auto* window = static_cast<ShellWindow*>(self);
  files_dropped(window->app(), window->label(), paths, Point{double(x), double(y)});
}

// Sorts WebKit's stock actions into the kinds that context_item_kept judges, so related entries
// are kept or removed together: back and forward are both History, for example. An action not
// listed here, a custom one included, counts as Other.
ContextItem context_item(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return ContextItem::InspectElement;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      return ContextItem::History;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return ContextItem::Reload;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return ContextItem::OpenInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return ContextItem::Download;
    default:
      return ContextItem::Other;
  }
}

// Edits the proposed menu in place. FALSE lets WebKit show what is left, where TRUE would suppress
// the whole menu.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  for (GList* i = webkit_context_menu_get_items(menu); i;) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    // Step on before the item can be removed, because removal frees the list node that i points
    // at.
    i = i->next;
    const auto action = webkit_context_menu_item_get_stock_action(item);
    if (!context_item_kept(context_item(action), development_build())) {
      webkit_context_menu_remove(menu, item);
    }
  }
  return FALSE;
}

// The page's process died (killed, crashed, out of memory); the core
// decides what the window shows instead.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer w) {
  // The shell ends the process itself only on its way out.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* window = static_cast<ShellWindow*>(w);
  window->app().page_lost(*window, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                       ? PageLoss::OutOfMemory
                                       : PageLoss::Crashed);
}

}  // namespace

// create_web_view does not repeat this check and uses the application's web context whatever these
// two settings say, so this must have passed first.
Result<> check_web_view_settings(const WindowSettings& s) {
  if (s.private_browsing || s.data_directory) {
    // Only the shell's default store exists on this platform.
    return fail("window '" + s.label + "': a separate web data store is not supported");
  }
  return {};
}

Result<WebKitWebView*> create_web_view(GtkRuntime& app, ShellWindow& window) {
  const WindowSettings& s = window.settings();
  auto context = app.web_context();
  if (!context) return std::unexpected(context.error());
  // The view takes its own references to the settings and, below, the content manager. These
  // owners release theirs on every way out, including the failure return.
  GObjectPtr<WebKitSettings> owned_settings(webkit_settings_new());
  WebKitSettings* settings = owned_settings.get();
  webkit_settings_set_enable_javascript(settings, s.scripts_enabled);
  // A development build has the inspector even in a window whose settings do not ask for it.
  webkit_settings_set_enable_developer_extras(settings, s.web_inspector || development_build());
  // From here to the acceleration policy the values are fixed and no window setting changes them:
  // page scripts get no clipboard access and open no windows unasked, and file URLs gain no extra
  // reach.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
  // The engine's generic faces are the system's sans-serif, which may
  // draw Latin only: one face that draws Hangul and Latin, if there is one.
  if (const auto& family = app.page_fonts().ui_family) {
    // Both generic faces are set together, so text with no font named and text asking for
    // sans-serif come out in the same design. Without a found family WebKit's defaults stay.
    webkit_settings_set_default_font_family(settings, family->c_str());
    webkit_settings_set_sans_serif_font_family(settings, family->c_str());
  }

  GObjectPtr<WebKitUserContentManager> owned_content(webkit_user_content_manager_new());
  WebKitUserContentManager* content = owned_content.get();
  // The bridge goes into the content manager before the view exists, so it is in place when the
  // first document loads.
  install_bridge(app, s.label, content);
#ifdef SHELL_DEV
  route_page_console(content);
#endif

  // WebKit accepts this property only while the view is constructed, so it is settled before
  // g_object_new and cannot be switched on later.
  bool automation = false;
#ifdef SHELL_AUTOMATION
  automation = true;
#endif
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context,
                                            "settings", settings, "user-content-manager", content,
                                            "is-controlled-by-automation", automation, nullptr));
  if (!view) return fail("could not create the web view of window '" + s.label + "'");

  // Handlers that need the window get its plain address as their data. ShellWindow::on_destroy
  // disconnects by that same pointer, since the view can outlive the window object; a handler
  // given other data that leads to the window would be missed there.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
#ifdef SHELL_DEV
  install_dev_tools(app, s.label, view);
#endif
  if (s.shell_handles_file_drops) {
    // The two handlers belong together: the first requests the data that the second receives. With
    // the setting off neither is connected and WebKit handles drops itself.
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &window);
  }
#ifdef SHELL_AUTOMATION
  // WebDriver closing its window. A page's own window.close() closes
  // nothing: closing windows is not the page's to decide.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) {
                     // Goes through the window's delete-event, so a handler there can still keep
                     // the window open.
                     static_cast<ShellWindow*>(w)->close();
                   }),
                   &window);
#endif
  // A new document starts with no listeners: those of the one before must
  // not hear what is meant for it, nor for a remote page after it.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer w) {
                     startup_mark(event == WEBKIT_LOAD_STARTED     ? "load started"
                                  : event == WEBKIT_LOAD_COMMITTED ? "load committed"
                                  : event == WEBKIT_LOAD_FINISHED  ? "load finished"
                                                                   : "load redirected");
                     // Commit is when the new document replaces the old one. A load that has only
                     // started or been redirected may still fail and leave the old page, with its
                     // listeners, in place. In the sequence started, redirected, committed,
                     // finished, only the third gets past this line.
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto* window = static_cast<ShellWindow*>(w);
                     window->app().document_changed(window->label());
                   }),
                   &window);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
#ifdef SHELL_STARTUP_TRACE
  g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                           // One count for the whole process, not one per view: the first draw
                           // tests 0 and the eighth tests 7, so later draws of any window leave no
                           // mark.
                           static int draws = 0;
                           if (draws++ < 8) startup_mark("view drawn");
                           return FALSE;
                         }),
                         nullptr);
#endif
  // The view still has its floating reference, which the box takes over when
  // ShellWindow::make_view packs it.
  return view;
}

#ifdef SHELL_AUTOMATION
using AppInfoPtr = Owned<WebKitApplicationInfo, webkit_application_info_unref>;
#endif

// The handlers keep the address of app, so it must outlive the context and its automation
// sessions. In builds without automation this does nothing.
void enable_automation([[maybe_unused]] GtkRuntime& app, [[maybe_unused]] WebKitWebContext* context) {
#ifdef SHELL_AUTOMATION
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* app = static_cast<GtkRuntime*>(data);
        AppInfoPtr owned(webkit_application_info_new());
        WebKitApplicationInfo* info = owned.get();
        // The session presents the application's own package name and version to the WebDriver
        // client as those of the browser.
        webkit_application_info_set_name(info, app->context().package.name.c_str());
        const Version& v = app->context().package.version;
        webkit_application_info_set_version(info, guint64(v.major), guint64(v.minor),
                                            guint64(v.patch));
        webkit_automation_session_set_application_info(session, info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                           auto* app = static_cast<GtkRuntime*>(data);
                           // Offers a view of an existing window instead of making a new one.
                           // Windows are tried in configuration order and those not present are
                           // skipped: with two configured and only the second open, the second
                           // one's view is used. Null means that none is there.
                           for (const auto& settings : app->context().config.windows) {
                             if (auto w = app->shell_window(settings.label)) return w->web_view();
                           }
                           return nullptr;
                         }),
                         app);
      }),
      &app);
#endif
}

}  // namespace shell::gtk
