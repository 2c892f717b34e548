#pragma once
// Which pages listen for which events. Pages register through the event
// commands; native code and pages emit through AppBackend::emit.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace shell::gtk {

class EventRegistry {
 public:
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::string webview;  // label of the listening web view
  };

  // Refused beyond the listener budget of the web view.
  Result<std::uint64_t> listen(std::string event, std::string webview);
  bool unlisten(std::uint64_t id, std::string_view webview);
  void forget_webview(std::string_view webview);
  // The listeners for `event`, optionally only those of one web view.
  std::vector<Listener> listeners(std::string_view event) const;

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

}  // namespace shell::gtk
