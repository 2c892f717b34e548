#pragma once
// What a window does when the process that runs its page dies: the page is
// loaded again (its state is lost, as on any reload), unless the page has
// been lost too often in a row; then the window says what happened rather
// than stay blank, or reload a page that cannot stay up for ever.
#include <chrono>
#include <optional>
#include <string>

namespace shell {

enum class PageLoss { Crashed, OutOfMemory };

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // Three reloads in a row, then the page that explains. A loss comes
  // after the one before it "in a row" when the reloaded page stayed up
  // for less than kSettled; a page that ran longer starts a new run.
  static constexpr int kMaxReloadsInARow = 3;
  static constexpr std::chrono::seconds kSettled{30};

  // Stop: the page lost was the one that explains. Its process died as
  // well (as when no web process can start at all): loading anything
  // again would only go round and round.
  enum class Step { Reload, Explain, Stop };
  Step on_loss(Clock::time_point now, bool explaining = false);
  // The losses of the current run, counting the latest.
  int losses_in_a_row() const { return in_a_row_; }

 private:
  int in_a_row_ = 0;
  std::optional<Clock::time_point> last_;
};

// The self-contained page shown in place of one that keeps being lost:
// what happened, how often, and a link that loads `start` again.
std::string page_loss_html(PageLoss loss, int losses, const std::string& start);

}  // namespace shell
