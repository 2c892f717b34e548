#include "bridge.hpp"

#include <deque>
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

using Reply = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// A call waiting for its turn, with the facts about its view as they were
// when it arrived: the view may have moved on to another page since.
struct QueuedCall {
  GObjectPtr<JSCValue> value;
  Reply reply;
  MessageFacts facts;
};

// Calls are handled from a queue, a few milliseconds' worth at a time and
// after the toolkit's input and drawing: a page that floods the bridge then
// never keeps a key press (the hot key) or a frame waiting behind hundreds
// of calls (the engine hands over hundreds of messages at once). Still
// ahead of idle work, so a busy toolkit does not starve the page.
constexpr int kCallPriority = GDK_PRIORITY_REDRAW + 10;
constexpr gint64 kCallBatchMicroseconds = 2000;

struct BridgeTarget {
  GtkApp* app;
  std::string window;  // label: the window may be gone when a message arrives
  // Shared with the answers under way, which may outlive the window.
  std::shared_ptr<LongReplies> long_replies = std::make_shared<LongReplies>();
  std::deque<QueuedCall> calls;
  guint drain = 0;      // the source that handles the queue, while it has calls
  bool closed = false;  // the view's content has gone: no more calls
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
// engine's facts: the web view it came through, that view's address when
// the call arrived, and the address the isolated script read from its own
// document. Who is calling, and whether it is local, the core decides.
void handle_call(const BridgeTarget& target, QueuedCall call) {
  GtkApp* app = target.app;
  JSCValue* value = call.value.get();
  auto field = [&](const char* name) -> std::optional<std::string> {
    if (!jsc_value_is_object(value)) return std::nullopt;
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(value, name));
    if (!v || !jsc_value_is_string(v.get())) return std::nullopt;
    GCharPtr s(jsc_value_to_string(v.get()));
    return std::string(s.get());
  };

  MessageFacts facts = std::move(call.facts);
  facts.script_origin = field("origin").value_or("");
  facts.script_url = field("href").value_or("");

  auto pending = std::make_shared<std::pair<Reply, GObjectPtr<JSCContext>>>(
      std::move(call.reply), GObjectPtr<JSCContext>::ref(jsc_value_get_context(value)));
  auto sink = [pending, long_replies = target.long_replies](std::string text) {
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
}

gboolean drain_calls(gpointer data) {
  // Held for the batch: a call may close the window, and its content with
  // this target.
  auto target = static_cast<std::weak_ptr<BridgeTarget>*>(data)->lock();
  if (!target || target->closed) return G_SOURCE_REMOVE;
  const gint64 until = g_get_monotonic_time() + kCallBatchMicroseconds;
  do {
    QueuedCall call = std::move(target->calls.front());
    target->calls.pop_front();
    handle_call(*target, std::move(call));
    if (target->closed) return G_SOURCE_REMOVE;
  } while (!target->calls.empty() && g_get_monotonic_time() < until);
  if (!target->calls.empty()) return G_SOURCE_CONTINUE;
  target->drain = 0;
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto& target = *static_cast<std::shared_ptr<BridgeTarget>*>(data);
  if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "part")) {
    return reply_part(*target, value, reply);
  }
  QueuedCall call{GObjectPtr<JSCValue>::ref(value), Reply(webkit_script_message_reply_ref(reply)), {}};
  if (auto window = target->app->shell_window(target->window)) {
    call.facts.window = window->label();
    const char* uri = webkit_web_view_get_uri(window->web_view());
    call.facts.view_url = uri ? uri : "";
  }
  target->calls.push_back(std::move(call));
  if (target->drain == 0) {
    target->drain = g_idle_add_full(
        kCallPriority, drain_calls, new std::weak_ptr<BridgeTarget>(target),
        [](gpointer weak) { delete static_cast<std::weak_ptr<BridgeTarget>*>(weak); });
  }
  return TRUE;
}

void close_target(gpointer data, GClosure*) {
  auto* target = static_cast<std::shared_ptr<BridgeTarget>*>(data);
  (*target)->closed = true;
  if ((*target)->drain != 0) g_source_remove((*target)->drain);
  (*target)->drain = 0;
  // The page that made them has gone with the content.
  (*target)->calls.clear();
  delete target;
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
      G_CALLBACK(on_message), new std::shared_ptr<BridgeTarget>(new BridgeTarget{&app, window}),
      close_target, GConnectFlags(0));
}

void run_in_bridge_world(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell::gtk
