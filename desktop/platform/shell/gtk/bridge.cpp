#include "bridge.hpp"

#include <memory>
#include <string>

#include "app/runtime.hpp"
#include "bridge/call_text.hpp"
#include "bridge/message_queue.hpp"
#include "bridge_scripts.hpp"
#include "gobject.hpp"
#include "gtk_app.hpp"
#include "shell/command.hpp"
#include "webview.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

using Reply = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// A message waiting for its turn, with the facts about its view as they were
// when it arrived: the view may have moved on to another page since.
struct QueuedMessage {
  GObjectPtr<JSCValue> value;
  Reply reply;
  MessageFacts facts;
};

// The queue's batches (MessageQueue) run after the toolkit's input and
// drawing, still ahead of idle work, so a busy toolkit does not starve the
// page.
constexpr int kCallPriority = GDK_PRIORITY_REDRAW + 10;

struct BridgeTarget {
  GtkRuntime* app;
  std::string window;  // label: the window may be gone when a message arrives
  MessageQueue<QueuedMessage> queue;
  guint drain = 0;      // the source that handles the queue, while it has messages
  bool closed = false;  // the view's content has gone: no more messages
};

// Turns the engine's value into fields and hands it to the core with the
// engine's facts: the web view it came through and that view's address when
// the message arrived. What the message asks and what goes back, the core
// decides.
void handle_message(const BridgeTarget& target, QueuedMessage message) {
  JSCValue* value = message.value.get();
  MessageFields fields = [value](std::string_view name) -> MessageField {
    if (!jsc_value_is_object(value)) return {};
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(value, std::string(name).c_str()));
    if (!v) return {};
    if (jsc_value_is_number(v.get())) return jsc_value_to_double(v.get());
    if (!jsc_value_is_string(v.get())) return {};
    GCharPtr s(jsc_value_to_string(v.get()));
    return std::string(s.get());
  };

  auto pending = std::make_shared<std::pair<Reply, GObjectPtr<JSCContext>>>(
      std::move(message.reply), GObjectPtr<JSCContext>::ref(jsc_value_get_context(value)));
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
  target.app->receive_message(fields, std::move(message.facts), std::move(sink));
}

gboolean drain_queue(gpointer data) {
  // Held for the batch: a call may close the window, and its content with
  // this target.
  auto target = static_cast<std::weak_ptr<BridgeTarget>*>(data)->lock();
  if (!target || target->closed) return G_SOURCE_REMOVE;
  const bool more = target->queue.drain(
      [&](QueuedMessage message) { handle_message(*target, std::move(message)); },
      [] { return g_get_monotonic_time(); }, [&] { return target->closed; });
  if (target->closed) return G_SOURCE_REMOVE;
  if (more) return G_SOURCE_CONTINUE;
  target->drain = 0;
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto& target = *static_cast<std::shared_ptr<BridgeTarget>*>(data);
  QueuedMessage message{GObjectPtr<JSCValue>::ref(value), Reply(webkit_script_message_reply_ref(reply)),
                        {}};
  if (auto window = target->app->shell_window(target->window)) {
    message.facts.window = window->label();
    const char* uri = webkit_web_view_get_uri(window->web_view());
    message.facts.view_url = uri ? uri : "";
  }
  target->queue.push(std::move(message));
  if (target->drain == 0) {
    target->drain = g_idle_add_full(
        kCallPriority, drain_queue, new std::weak_ptr<BridgeTarget>(target),
        [](gpointer weak) { delete static_cast<std::weak_ptr<BridgeTarget>*>(weak); });
  }
  return TRUE;
}

void close_target(gpointer data, GClosure*) {
  auto* target = static_cast<std::shared_ptr<BridgeTarget>*>(data);
  (*target)->closed = true;
  if ((*target)->drain != 0) g_source_remove((*target)->drain);
  (*target)->drain = 0;
  // The page that sent them has gone with the content.
  (*target)->queue.clear();
  delete target;
}

}  // namespace

void install_bridge(GtkRuntime& app, const std::string& window, WebKitUserContentManager* content) {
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
      G_CALLBACK(on_message), new std::shared_ptr<BridgeTarget>(new BridgeTarget{&app, window}),
      close_target, GConnectFlags(0));
}

void run_in_bridge_world(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell::gtk
