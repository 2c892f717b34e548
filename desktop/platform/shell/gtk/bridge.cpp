#include "bridge.hpp"

#include <string>

#include "bridge_scripts.hpp"
#include "gtk_app.hpp"
#include "call_text.hpp"
#include "dev_server.hpp"
#include "shell/command.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

struct BridgeTarget {
  GtkApp* app;
  std::string window;  // label: the window may be gone when a message arrives
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                    WebKitScriptMessageReply* reply, gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  GtkApp* app = target->app;

  // Who is calling comes from the engine: the web view the message came
  // through, its current address, and the address the isolated script
  // read from its own document.
  auto window = app->find_window(target->window);
  WebKitWebView* view = window ? window->web_view() : nullptr;

  JSCContext* js = jsc_value_get_context(value);
  auto field = [&](const char* name) -> std::optional<std::string> {
    if (!jsc_value_is_object(value)) return std::nullopt;
    JSCValue* v = jsc_value_object_get_property(value, name);
    std::optional<std::string> out;
    if (v && jsc_value_is_string(v)) {
      gchar* s = jsc_value_to_string(v);
      out = s;
      g_free(s);
    }
    if (v) g_object_unref(v);
    return out;
  };

  webkit_script_message_reply_ref(reply);
  auto sink = [reply, js = JSC_CONTEXT(g_object_ref(js))](std::string text) {
    JSCValue* v = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };

  auto call_text = field("call");
  auto parsed = call_text ? parse_call(*call_text) : std::unexpected(Error{"invalid call"});
  const std::string uri = view && webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
  const std::string origin = field("origin").value_or("");
  const std::string href = field("href").value_or("");
  if (!parsed || !window) {
    const auto id = parsed ? parsed->id : nlohmann::json(nullptr);
    sink(reply_text(id, false, parsed ? "invalid call: no window" : parsed.error().message));
    return TRUE;
  }

  Caller caller;
  caller.window = window->label();
  caller.webview = window->label();
  // The calling document's own address; local only when the web view agrees,
  // so a document on its way out cannot pass for the one coming in.
  caller.url = href.empty() ? uri : href;
  caller.local = (is_local_url(uri) && is_local_url(href) && origin == kOrigin) ||
                 dev_server_content(uri, href, origin, app->context().config.build);

  auto main = AppHandle(app->shared_from_this());
  const nlohmann::json id = parsed->id;
  CommandCall call{std::move(parsed->name), std::move(parsed->args), std::move(caller),
                   Responder([sink, id, main](bool ok, const nlohmann::json& result) mutable {
                     std::string text = reply_text(id, ok, result);
                     if (main.on_main_thread()) {
                       sink(std::move(text));
                     } else {
                       main.post([sink, text = std::move(text)]() mutable { sink(std::move(text)); });
                     }
                   })};
  dispatch(app->context().permissions, app->commands(), app->command_handler(), std::move(call),
           main);
  return TRUE;
}

}  // namespace

void install_bridge(GtkApp& app, const std::string& window, WebKitUserContentManager* content) {
  WebKitUserScript* page = webkit_user_script_new(
      kBridgePageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  WebKitUserScript* world = webkit_user_script_new_for_world(
      kBridgeWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_content_manager_add_script(content, world);
  webkit_user_script_unref(page);
  webkit_user_script_unref(world);

  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         kBridgeWorld);
  g_signal_connect_data(
      content, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
      G_CALLBACK(on_message), new BridgeTarget{&app, window},
      [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }, GConnectFlags(0));
}

void deliver_event(WebKitWebView* view, const nlohmann::json& event) {
  // The event text goes in as a JSON string literal: never as code.
  // Text that is not UTF-8 (file names from the disk) goes with replacement
  // characters rather than stopping the event.
  constexpr auto replace = nlohmann::json::error_handler_t::replace;
  const std::string literal =
      nlohmann::json(event.dump(-1, ' ', true, replace)).dump(-1, ' ', true, replace);
  const std::string script =
      "document.dispatchEvent(new CustomEvent('__shell_event__', { detail: " + literal + " }));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell::gtk
