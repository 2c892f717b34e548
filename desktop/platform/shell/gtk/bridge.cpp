#include "bridge.hpp"

#include <memory>
#include <string>

#include "bridge_scripts.hpp"
#include "call_text.hpp"
#include "runtime.hpp"
#include "gobject.hpp"
#include "gtk_app.hpp"
#include "shell/command.hpp"
#include "webview.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

struct BridgeTarget {
  GtkApp* app;
  std::string window;  // label: the window may be gone when a message arrives
};

// Turns the engine's value into fields and hands it to the core with the
// engine's facts: the web view it came through and that view's current
// address. What the message asks and what goes back, the core decides.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  GtkApp* app = target->app;
  MessageFields fields = [value](std::string_view name) -> MessageField {
    if (!jsc_value_is_object(value)) return {};
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(value, std::string(name).c_str()));
    if (!v) return {};
    if (jsc_value_is_number(v.get())) return jsc_value_to_double(v.get());
    if (!jsc_value_is_string(v.get())) return {};
    GCharPtr s(jsc_value_to_string(v.get()));
    return std::string(s.get());
  };

  MessageFacts facts;
  if (auto window = app->shell_window(target->window)) {
    facts.window = window->label();
    const char* uri = webkit_web_view_get_uri(window->web_view());
    facts.view_url = uri ? uri : "";
  }

  using Reply = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
  auto pending = std::make_shared<std::pair<Reply, GObjectPtr<JSCContext>>>(
      Reply(webkit_script_message_reply_ref(reply)),
      GObjectPtr<JSCContext>::ref(jsc_value_get_context(value)));
  auto sink = [pending](WorldReply answer) {
    if (!pending->first) return;
    JSCContext* context = pending->second.get();
    GObjectPtr<JSCValue> v;
    switch (answer.kind) {
      case WorldReply::Kind::Text:
        v.reset(jsc_value_new_string(context, answer.text.c_str()));
        break;
      case WorldReply::Kind::Object:
        v.reset(jsc_value_new_from_json(context, answer.text.c_str()));
        break;
      case WorldReply::Kind::Null:
        v.reset(jsc_value_new_null(context));
        break;
    }
    webkit_script_message_reply_return_value(pending->first.get(), v.get());
    pending->first.reset();
  };
  app->receive_message(fields, std::move(facts), std::move(sink));
  return TRUE;
}

}  // namespace

void install_bridge(GtkApp& app, const std::string& window, WebKitUserContentManager* content) {
  UserScriptPtr page(webkit_user_script_new(kBridgePageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                            nullptr));
  UserScriptPtr world(webkit_user_script_new_for_world(
      kBridgeWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, page.get());
  webkit_user_content_manager_add_script(content, world.get());

  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         kBridgeWorld);
  g_signal_connect_data(
      content, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
      G_CALLBACK(on_message), new BridgeTarget{&app, window},
      [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }, GConnectFlags(0));
}

void run_in_bridge_world(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell::gtk
