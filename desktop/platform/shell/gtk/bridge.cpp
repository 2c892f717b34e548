#include "bridge.hpp"

#include <memory>
#include <string>

#include "bridge_scripts.hpp"
#include "call_text.hpp"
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
  // Shared with the answers under way, which may outlive the window.
  std::shared_ptr<LongReplies> long_replies = std::make_shared<LongReplies>();
};

// A part of a long answer that the isolated world asks for: its text, or
// null when that answer is no longer kept.
gboolean reply_part(const BridgeTarget& target, JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(value);
  auto number = [&](const char* name) -> double {
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(value, name));
    return v && jsc_value_is_number(v.get()) ? jsc_value_to_double(v.get()) : -1;
  };
  const auto part = target.long_replies->part(number("part"), number("index"));
  GObjectPtr<JSCValue> answer(part ? jsc_value_new_string(context, part->c_str())
                                   : jsc_value_new_null(context));
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

// Turns the engine's value into text and hands it to the core with the
// engine's facts: the web view it came through, that view's current
// address, and the address the isolated script read from its own
// document. Who is calling, and whether it is local, the core decides.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  GtkApp* app = target->app;
  if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "part")) {
    return reply_part(*target, value, reply);
  }

  auto field = [&](const char* name) -> std::optional<std::string> {
    if (!jsc_value_is_object(value)) return std::nullopt;
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(value, name));
    if (!v || !jsc_value_is_string(v.get())) return std::nullopt;
    GCharPtr s(jsc_value_to_string(v.get()));
    return std::string(s.get());
  };

  MessageFacts facts;
  if (auto window = app->shell_window(target->window)) {
    facts.window = window->label();
    const char* uri = webkit_web_view_get_uri(window->web_view());
    facts.view_url = uri ? uri : "";
  }
  facts.script_origin = field("origin").value_or("");
  facts.script_url = field("href").value_or("");

  using Reply = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
  auto pending = std::make_shared<std::pair<Reply, GObjectPtr<JSCContext>>>(
      Reply(webkit_script_message_reply_ref(reply)),
      GObjectPtr<JSCContext>::ref(jsc_value_get_context(value)));
  auto sink = [pending, long_replies = target->long_replies](std::string text) {
    if (!pending->first) return;
    JSCContext* context = pending->second.get();
    GObjectPtr<JSCValue> v;
    if (text.size() <= kMaxReplyPartBytes) {
      v.reset(jsc_value_new_string(context, text.c_str()));
    } else {
      // In its place, where the world fetches it from: {parts, count}.
      const auto ticket = long_replies->keep(std::move(text));
      v.reset(jsc_value_new_object(context, nullptr, nullptr));
      GObjectPtr<JSCValue> parts(jsc_value_new_number(context, double(ticket.number)));
      GObjectPtr<JSCValue> n(jsc_value_new_number(context, double(ticket.parts)));
      jsc_value_object_set_property(v.get(), "parts", parts.get());
      jsc_value_object_set_property(v.get(), "count", n.get());
    }
    webkit_script_message_reply_return_value(pending->first.get(), v.get());
    pending->first.reset();
  };
  app->receive_call(field("call"), facts, std::move(sink));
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
