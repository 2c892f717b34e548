#pragma once
// The development build's wait for its UI server. A load of the server's
// address that fails (not one given up for another navigation) shows the
// help page in its place; the server is then looked for every half second
// until it answers, and the address that failed loads again. The wait
// ends with its window. The platform looks and keeps the time; this
// decides.
#include <optional>
#include <string>

#include "shell/url.hpp"

namespace shell {

class Runtime;

class DevServerWait {
 public:
  static constexpr int kIntervalMs = 500;

  DevServerWait(std::string label, Url dev) : label_(std::move(label)), dev_(std::move(dev)) {}

  // A load of `failing_url` failed; `superseded` when it was given up for
  // another navigation. The page to show in its place, or none when the
  // failure is no sign of a missing server.
  std::optional<std::string> load_failed(const std::string& failing_url, bool superseded);

  enum class Tick { Stop, Look, Skip };
  // The interval passed: stop (the window is gone), look for the server
  // now, or skip (a look is still under way).
  Tick tick(Runtime& app);
  // The look ended: once the server answers, the address loads again.
  void looked(Runtime& app, bool answered);

  const std::string& host() const { return dev_.host; }
  int port() const { return dev_.port == -1 ? 80 : dev_.port; }

 private:
  std::string label_;
  Url dev_;
  std::string failed_url_;
  bool looking_ = false;
};

}  // namespace shell
