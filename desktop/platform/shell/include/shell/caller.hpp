#pragma once
// Who sent a call to native code.
#include <string>

namespace shell {

// Who sent a call, as the engine knows it: never taken from the page.
struct Caller {
  std::string window;   // label of the calling window
  std::string webview;  // label of the calling web view
  std::string url;      // address of the calling document
  bool local = false;   // the address lies under the application origin
};

}  // namespace shell
