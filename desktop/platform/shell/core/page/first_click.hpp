#pragma once
// A click into an inactive window only activates it, where the window's
// settings keep the first click from the page. The window manager may
// give the focus just before it passes the click on, so a press that
// follows the activation at once counts as the activating one.
namespace shell {

class FirstClick {
 public:
  static constexpr long long kActivationUs = 150'000;
  // The window took the focus.
  void activated(long long now_us) { activated_at_ = now_us; }
  // A press: whether it only activates the window, kept from the page.
  bool press(bool window_active, long long now_us) {
    if (window_active && now_us - activated_at_ >= kActivationUs) return false;
    kept_ = true;
    return true;
  }
  // A release ends the click: whether it is kept, as its press was.
  bool release() {
    const bool kept = kept_;
    kept_ = false;
    return kept;
  }
  // Another event of the click (a double press, say): kept with it.
  bool kept() const { return kept_; }

 private:
  long long activated_at_ = 0;
  bool kept_ = false;
};

}  // namespace shell
