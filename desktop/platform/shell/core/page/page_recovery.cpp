/*
 * Chooses the answer to each loss of a page: reload while losses in a row are few, then an
 * explanation, then stop if that is lost too. on_loss counts and sets what is shown, and
 * document_committed and page_requested keep that state in step with loading.
 */
#include "page/page_recovery.hpp"

#include "shell/text.hpp"

namespace shell {

PageRecovery::Step PageRecovery::on_loss(Clock::time_point now) {
  // The gap is measured from the previous loss, not the first of the run; a longer gap starts
  // again at 1.
  in_a_row_ = last_ && now - *last_ < kInARow ? in_a_row_ + 1 : 1;
  last_ = now;
  if (in_a_row_ <= kMaxReloadsInARow) {
    page_requested();
    return Step::Reload;
  }
  if (explaining()) {
    stopped_ = true;
    return Step::Stop;
  }
  // Marks the next commit as the explanation's own, so document_committed does not take it for the
  // page.
  shows_ = Shows::ExplanationComing;
  return Step::Explain;
}

void PageRecovery::document_committed() {
  stopped_ = false;
  switch (shows_) {
    case Shows::ExplanationComing:
      shows_ = Shows::Explanation;
      break;
    case Shows::Explanation:
      // Anything after it is a page again: its link, or the page's address.
      shows_ = Shows::Page;
      break;
    case Shows::Page:
      break;
  }
}

// Leaves the count of losses alone, so a reload does not restart the run.
void PageRecovery::page_requested() {
  shows_ = Shows::Page;
  stopped_ = false;
}

std::string page_loss_html(PageLoss loss, int losses, const std::string& start) {
  const char* what = loss == PageLoss::OutOfMemory ? "ran out of memory" : "crashed";
  const std::string times = std::to_string(losses) + (losses == 1 ? " time" : " times");
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>The page stopped</title>"
         "<style>body{font:15px/1.5 system-ui,sans-serif;margin:0;display:grid;place-items:center;"
         "min-height:100vh;background:#f6f6f6;color:#222}main{max-width:32em;padding:2em}"
         "h1{font-size:1.3em;margin:0 0 .5em}a{color:#0b5cad}</style></head><body><main>"
         "<h1>The page stopped working</h1><p id=\"what\">The process that shows this window's "
         "page " +
         std::string(what) + ", " + times +
         " in a row, each time soon after the page was loaded again. It is not loaded again by "
         "itself any more: anything not yet saved in it is lost.</p>"
         "<p><a id=\"again\" href=\"" +
         markup_escape(start) +
         "\">Load the page again</a></p>"
         "</main></body></html>";
}

}  // namespace shell
