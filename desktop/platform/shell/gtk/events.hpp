#pragma once
// Which pages listen for which events. Pages register through the event
// commands; native code and pages emit through AppBackend::emit.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace shell::gtk {

class EventRegistry {
 public:
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::string webview;  // label of the listening web view
  };

  std::uint64_t listen(std::string event, std::string webview);
  bool unlisten(std::uint64_t id, std::string_view webview);
  void forget_webview(std::string_view webview);
  // The listeners for `event`, optionally only those of one web view.
  std::vector<Listener> listeners(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace shell::gtk
