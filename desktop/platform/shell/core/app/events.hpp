#pragma once
// Which pages listen for which events, and the rules for event names.
// Pages register through the event commands; native code and pages emit
// through AppBackend::emit.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"

namespace shell {

inline constexpr std::size_t kMaxEventName = 256;

// Names are short and plain, so that they read the same in every page:
// letters, digits and - _ : / .
Result<std::string> check_event_name(std::string_view name);

class EventRegistry {
 public:
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::string webview;  // label of the listening web view
  };

  // Refused beyond the listener budget of the web view.
  Result<std::uint64_t> listen(std::string event, std::string webview);
  // A page may only remove its own listeners: false when `webview` did not
  // add listener `id`.
  bool unlisten(std::uint64_t id, std::string_view webview);
  // A web view's document went (closed, or replaced by another one).
  void forget_webview(std::string_view webview);
  std::vector<Listener> listeners(std::string_view event) const;

  // One delivery of an event: the web view and the text the page gets.
  struct Delivery {
    std::string webview;
    nlohmann::json event;  // {"event", "id", "payload"}
  };
  // The deliveries of `event` to its listeners, or only to those of the
  // web view `target`.
  std::vector<Delivery> route(std::string_view event, const nlohmann::json& payload,
                              const std::optional<std::string>& target) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
  struct Usage {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
  };
  std::map<std::string, Usage, std::less<>> usage_;  // by web view
};

}  // namespace shell
