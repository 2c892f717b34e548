// The web-view group. Each window holds one web view, under the window's
// label, filling the window below its menu bar.
#include <webkit2/webkit2.h>

#include "gtk_app.hpp"
#include "commands/commands.hpp"
#include "commands/support.hpp"
#include "shell/url.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

using ViewFn = std::function<Result<json>(ShellWindow&, WebKitWebView*, const json& args)>;

// Registers a command on one web view, picked by "label" or else the caller's own. A view has the
// label of its window, so a window lookup finds it.
void add(CommandRegistry& registry, std::string_view name, ViewFn fn) {
  add_on_main(registry, "webview", name,
              [fn = std::move(fn)](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
                auto label = args::optional_text(args, "label");
                if (!label) return std::unexpected(label.error());
                const std::string name = label->value_or(caller.webview);
                auto window = gtk_app(app).find_window(name);
                // The window is tested before its view is asked for, so both a missing window and
                // one without a web view end in this error.
                if (!window || !(*window).web_view()) return fail("no web view labelled '" + name + "'");
                return fn(*window, window->web_view(), args);
              });
}

}  // namespace

void add_webview_commands(CommandRegistry& r) {
  add_on_main(r, "webview", "list", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    json out = json::array();
    // The two labels are equal because a window and its one web view share a label.
    for (const Window& w : app.windows()) out.push_back({{"label", w.label()}, {"window", w.label()}});
    return out;
  });
  // A new window holding a web view, opened at a path of the application's
  // own files or at an absolute address.
  add_on_main(r, "webview", "create_webview_window",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                auto label = args::text(args, "label");
                if (!label) return std::unexpected(label.error());
                if (label->empty() || label->size() > 128) {
                  return fail("a window label must have 1 to 128 characters");
                }
                auto url = args::optional_text(args, "url");
                auto title = args::optional_text(args, "title");
                // Sizes outside 1 to 16384 come back as errors. All four results are gathered
                // first and checked below in two loops, because texts and numbers have different
                // result types.
                auto width = args::optional_number(args, "width", 1, 16384);
                auto height = args::optional_number(args, "height", 1, 16384);
                for (const auto* r : {&url, &title}) {
                  if (!*r) return std::unexpected(r->error());
                }
                for (const auto* r : {&width, &height}) {
                  if (!*r) return std::unexpected(r->error());
                }
                WindowSettings s;
                s.label = *label;
                s.title = title->value_or("");
                // A width or height left out falls back separately: giving only a width of 1000
                // opens a window of 1000 by 600.
                s.width = width->value_or(800);
                s.height = height->value_or(600);
                const std::string where = url->value_or("index.html");
                if (g_uri_peek_scheme(where.c_str())) {
                  auto parsed = parse_url(where);
                  if (!parsed) return std::unexpected(parsed.error());
                  s.start = *parsed;
                } else {
                  s.start = AppPath{where};
                }
                auto window = gtk_app(app).create_window(s);
                if (!window) return std::unexpected(window.error());
                return json{{"label", (*window)->label()}};
              });
  // Where the web view sits inside its window, and how large it is.
  add(r, "position", [](ShellWindow& w, WebKitWebView* view, const json&) -> Result<json> {
    int x = 0, y = 0;
    // Maps the view's top left corner into the window's coordinates. With a menu bar 25 pixels
    // high above the view and nothing else around it, the answer is (0, 25).
    gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(w.gtk_window()), 0, 0, &x, &y);
    return point(x, y);
  });
  add(r, "size", [](ShellWindow&, WebKitWebView* view, const json&) -> Result<json> {
    GtkAllocation a;
    // The size the last layout gave the view, in logical pixels; a resize not yet laid out does
    // not show here.
    gtk_widget_get_allocation(GTK_WIDGET(view), &a);
    return size(a.width, a.height);
  });
  add(r, "toggle_inspector", [](ShellWindow& w, WebKitWebView* view, const json&) -> Result<json> {
    // The window's settings decide, so a page cannot open the inspector where they turn it off.
    if (!w.settings().web_inspector) {
      return fail("the web inspector of the web view '" + w.label() + "' is turned off in its settings");
    }
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    // The inspector has a web view of its own only while it is open, so a null here means closed,
    // and the call shows it.
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return json(nullptr);
  });

  add(r, "set_focus", [](ShellWindow&, WebKitWebView* view, const json&) -> Result<json> {
    // Moves the keyboard focus to the view within its window; it does not ask for the window to be
    // raised.
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return json(nullptr);
  });
  add(r, "show", [](ShellWindow&, WebKitWebView* view, const json&) -> Result<json> {
    gtk_widget_show(GTK_WIDGET(view));
    return json(nullptr);
  });
  add(r, "hide", [](ShellWindow&, WebKitWebView* view, const json&) -> Result<json> {
    // Hides only the view. The window around it stays, and show brings the view back.
    gtk_widget_hide(GTK_WIDGET(view));
    return json(nullptr);
  });
  add(r, "set_zoom", [](ShellWindow&, WebKitWebView* view, const json& args) -> Result<json> {
    // 1 is the normal size and 1.5 is 150 percent; values outside 0.1 to 10 are refused.
    auto factor = args::number(args, "factor", 0.1, 10);
    if (!factor) return std::unexpected(factor.error());
    webkit_web_view_set_zoom_level(view, *factor);
    return json(nullptr);
  });
  add(r, "set_background_colour", [](ShellWindow&, WebKitWebView* view, const json& args) -> Result<json> {
    auto colour = args::text(args, "colour");
    if (!colour) return std::unexpected(colour.error());
    GdkRGBA rgba;
    // Takes colour names such as "red" as well as the forms in the message. Nothing has been
    // changed on the view when parsing fails.
    if (!gdk_rgba_parse(&rgba, colour->c_str())) {
      return fail("'" + *colour + "' is not a colour (try \"#rrggbb\" or \"rgba(r, g, b, a)\")");
    }
    // This colour lies beneath the page, so it shows where the page paints no background of its
    // own or a translucent one.
    webkit_web_view_set_background_color(view, &rgba);
    return json(nullptr);
  });
  // The print dialog runs its own loop: it opens after the answer.
  add(r, "print", [](ShellWindow& w, WebKitWebView*, const json&) -> Result<json> {
    // The callback is given the window again and fetches the view from it, so neither the
    // reference nor the view pointer from this call is kept for later.
    after_answer(w, [](ShellWindow& window) {
      WebKitPrintOperation* op = webkit_print_operation_new(window.web_view());
      webkit_print_operation_run_dialog(op, window.gtk_window());
      g_object_unref(op);
    });
    return json(nullptr);
  });
  // A web view fills its window, so closing it closes the window.
  add(r, "close", [](ShellWindow& w, WebKitWebView*, const json&) -> Result<json> {
    // Put off until after the answer, because the view that waits for the answer goes away with
    // its window.
    after_answer(w, [](ShellWindow& window) { window.close(); });
    return json(nullptr);
  });
}

}  // namespace shell::gtk
