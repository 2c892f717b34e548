#pragma once
// Where the web view keeps this run's web data (local storage, databases,
// cookies). On a data folder that cannot take writes (a full disk, a
// read-only mount) the engine would read stored data as empty, lose the
// session's writes without a word and may even remove a database it could
// not update; such a run keeps its web data in memory only, and says so.
#include <future>
#include <string>

namespace shell {

struct WebDataPlan {
  bool keep = true;  // false: this run's web data stays in memory
  std::string note;  // the one line that says so; empty when kept
};

// Probes `folder` for real: makes it if missing, then creates, writes,
// syncs and removes a small file there. Blocks for the sync.
WebDataPlan plan_web_data(const std::string& folder);

// The same on a thread of its own, started now, so that the sync does not
// hold up start-up; the answer is waited for when the data is first needed.
std::shared_future<WebDataPlan> plan_web_data_async(std::string folder);

}  // namespace shell
