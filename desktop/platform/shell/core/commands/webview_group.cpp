// The web-view group. Each window holds one web view, under the window's
// label, filling the window below its menu bar.
#include "commands/group_support.hpp"
#include "shell/url.hpp"

namespace shell {

namespace {

using ViewFn = std::function<Result<json>(PlatformWindow&, const json& args)>;

// Wraps a handler that works on one existing web view. The window is looked up at each call, so a
// handler can rely on having one and needs no check of its own.
void add(CommandRegistry& registry, std::string_view name, ViewFn fn) {
  add_on_main(
      registry, "webview", name,
      [fn = std::move(fn)](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
        auto label = args::optional_text(args, "label");
        if (!label) return std::unexpected(label.error());
        // Without a label the call is about the web view that sent it. The same name serves to
        // find the window, since a window and its web view share one label.
        const std::string name = label->value_or(caller.webview);
        auto window = runtime(app).find_window(name);
        if (!window) return fail("no web view labelled '" + name + "'");
        return fn(*window, args);
      });
}

// Runs `task` on the web view's window once the call is answered.
void add_later(CommandRegistry& registry, std::string_view name,
               std::function<void(PlatformWindow&)> task) {
  // The window is looked up before anything is queued, so a wrong label is still reported to the
  // page. What the task itself does comes too late for that: the answer is null by then.
  add_on_main(registry, "webview", name,
              [task](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
                auto label = args::optional_text(args, "label");
                if (!label) return std::unexpected(label.error());
                const std::string name = label->value_or(caller.webview);
                auto window = runtime(app).find_window(name);
                if (!window) return fail("no web view labelled '" + name + "'");
                run_later(runtime(app), window, task);
                return json(nullptr);
              });
}

// "scheme:" at the start, as an absolute address has it.
bool has_scheme(std::string_view text) {
  // Only the text before the first colon is judged. "about:blank" has a scheme; "docs/a:b.html"
  // has none, because of the slash before the colon. "page.html:3" counts as having one, since
  // letters and dots are all allowed there.
  const auto colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The colon is at 1 or later here, so text[0] exists and is not the colon.
  if (!alpha(text[0])) return false;
  // Covers what lies between the first letter and the colon; for "a:b" that is empty and the loop
  // does not run.
  for (char c : text.substr(1, colon - 1)) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

// Commands that act on an existing view go through add or add_later, which find its window. "list"
// and "create_webview_window" have no such target and register directly.
void add_webview_commands(CommandRegistry& r) {
  add_on_main(r, "webview", "list", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    json out = json::array();
    for (const auto& w : runtime(app).open_windows()) {
      // Both fields carry the same value, because the view is known by its window's label.
      out.push_back({{"label", w->label()}, {"window", w->label()}});
    }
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
                // All four are read first and checked below, so with several bad arguments the
                // page hears of the url first, then the title, the width and the height.
                auto url = args::optional_text(args, "url");
                auto title = args::optional_text(args, "title");
                auto width = args::optional_number(args, "width", 1, 16384);
                auto height = args::optional_number(args, "height", 1, 16384);
                // Texts and numbers are different Result types and need a loop each. The loops go
                // over pointers, so no Result is copied; inside them `r` is the argument, not the
                // registry.
                for (const auto* r : {&url, &title}) {
                  if (!*r) return std::unexpected(r->error());
                }
                for (const auto* r : {&width, &height}) {
                  if (!*r) return std::unexpected(r->error());
                }
                WindowSettings s;
                s.label = *label;
                // Absent arguments get defaults here: an empty title, 800 by 600, and index.html
                // as the start page.
                s.title = title->value_or("");
                s.width = width->value_or(800);
                s.height = height->value_or(600);
                const std::string where = url->value_or("index.html");
                // An address with a scheme that does not parse is an error; it is not tried as a
                // path instead. Text without a scheme, such as "docs/help.html", is taken as a
                // path of the application.
                if (has_scheme(where)) {
                  auto parsed = parse_url(where);
                  if (!parsed) return std::unexpected(parsed.error());
                  s.start = *parsed;
                } else {
                  s.start = AppPath{where};
                }
                auto window = runtime(app).create_window(s);
                if (!window) return std::unexpected(window.error());
                return json{{"label", (*window)->label()}};
              });
  // Where the web view sits inside its window, and how large it is.
  add(r, "position", [](PlatformWindow& w, const json&) -> Result<json> {
    const Rect rr = w.view_rect();
    return to_json(Point{rr.x, rr.y});
  });
  add(r, "size", [](PlatformWindow& w, const json&) -> Result<json> {
    const Rect rr = w.view_rect();
    return size_json(rr.width, rr.height);
  });
  add(r, "toggle_inspector", [](PlatformWindow& w, const json&) -> Result<json> {
    // Checked before the toggle, so with the setting off this command cannot close an open
    // inspector either.
    if (!w.settings().web_inspector) {
      return fail("the web inspector of the web view '" + w.label() +
                  "' is turned off in its settings");
    }
    // Goes by what the window reports now, so the toggle keeps in step when the inspector was
    // opened or closed some other way.
    w.show_inspector(!w.inspector_open());
    return json(nullptr);
  });
  add(r, "set_focus", [](PlatformWindow& w, const json&) -> Result<json> {
    w.focus_view();
    return json(nullptr);
  });
  add(r, "show", [](PlatformWindow& w, const json&) -> Result<json> {
    // Acts on the view inside the window; the window group has commands of the same name for the
    // window itself.
    w.show_view(true);
    return json(nullptr);
  });
  add(r, "hide", [](PlatformWindow& w, const json&) -> Result<json> {
    w.show_view(false);
    return json(nullptr);
  });
  add(r, "set_zoom", [](PlatformWindow& w, const json& args) -> Result<json> {
    // The bounds, 0.1 and 10, keep zero and negative factors away from the window.
    auto factor = args::number(args, "factor", 0.1, 10);
    if (!factor) return std::unexpected(factor.error());
    w.set_zoom(*factor);
    return json(nullptr);
  });
  add(r, "set_background_colour", [](PlatformWindow& w, const json& args) -> Result<json> {
    auto colour = args::text(args, "colour");
    if (!colour) return std::unexpected(colour.error());
    // The parser's result is only tested for being there, so the error text is made here and
    // quotes what the page sent.
    const auto rgba = parse_colour(*colour);
    if (!rgba) {
      return fail("'" + *colour + "' is not a colour (try \"#rrggbb\" or \"rgba(r, g, b, a)\")");
    }
    w.set_background(*rgba);
    return json(nullptr);
  });
  // The print dialog runs its own loop: it opens after the answer.
  add_later(r, "print", [](PlatformWindow& w) { w.print(); });
  // A web view fills its window, so closing it closes the window.
  add_later(r, "close", [](PlatformWindow& w) { w.close(); });
}

}  // namespace shell
