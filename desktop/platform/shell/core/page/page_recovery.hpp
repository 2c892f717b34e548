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
  // "in a row" after the one before it when it follows it by less than
  // kInARow, whatever the window showed meanwhile; a loss longer after
  // starts a new run, and the page is loaded again.
  static constexpr int kMaxReloadsInARow = 3;
  static constexpr std::chrono::seconds kInARow{30};

  // Stop: the page lost in a row was the one that explains. Its process
  // died as well (as when no web process can start at all): loading
  // anything again by itself would only go round and round.
  enum class Step { Reload, Explain, Stop };
  // The window's page process is gone. What the step asks for is taken
  // to be under way: the page, or the explanation, is what comes next.
  Step on_loss(Clock::time_point now);
  // A new document was committed in the window.
  void document_committed();
  // The losses of the current run, counting the latest.
  int losses_in_a_row() const { return in_a_row_; }
  // Whether the window shows the explanation, or is about to.
  bool explaining() const { return shows_ != Shows::Page; }
  // Whether the last loss loaded nothing: the window shows no page until
  // something asks for one again.
  bool stopped() const { return stopped_; }
  // Something loads the page again (the user asked for the application).
  void page_requested();

 private:
  // The explanation is recognised by what the window was asked to show,
  // never by an address: a page can go to any address it likes.
  enum class Shows { Page, ExplanationComing, Explanation };
  Shows shows_ = Shows::Page;
  bool stopped_ = false;
  int in_a_row_ = 0;
  std::optional<Clock::time_point> last_;
};

// The self-contained page shown in place of one that keeps being lost:
// what happened, how often, and a link that loads `start` again.
std::string page_loss_html(PageLoss loss, int losses, const std::string& start);

}  // namespace shell
