// The hot-key backend of the in-memory platform: no system to ask, so a
// grab holds unless the combination is held already.
#include <set>
#include <utility>

#include "plugin_internal.hpp"

namespace hotkey {

namespace {

class HeadlessBackend final : public Backend {
 public:
  void start(Sink sink) override { sink_ = std::move(sink); }
  shell::Result<> grab(const Combination& combination) override {
    if (!held_.insert(combination.id()).second) return shell::fail("the combination is held");
    return {};
  }
  void ungrab(const Combination& combination) override { held_.erase(combination.id()); }

 private:
  Sink sink_;
  std::set<std::uint32_t> held_;
};

}  // namespace

namespace detail {

shell::Result<std::unique_ptr<Backend>> make_system_backend(const shell::AppHandle&) {
  return std::unique_ptr<Backend>(std::make_unique<HeadlessBackend>());
}

}  // namespace detail

std::unique_ptr<shell::Plugin> plugin(Settings settings) {
  return detail::make_plugin(std::move(settings), detail::make_system_backend);
}

}  // namespace hotkey
