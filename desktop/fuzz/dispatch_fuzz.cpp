// Call texts as page script sends them, through the whole command layer
// (decoding, the caller decision, the packaged permission table, every
// built-in group, the answer's text) on the in-memory platform, from the
// application's own page, another window, a remote page or a gone one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "headless.hpp"
#include "permissions.hpp"

namespace {

using shell::testing::HeadlessRuntime;

shell::WindowSettings window(std::string label) {
  shell::WindowSettings s;
  s.label = std::move(label);
  s.title = "Mirovane";
  return s;
}

std::shared_ptr<HeadlessRuntime> make_app() {
  shell::Context context;
  context.config.identity.identifier = "app.example.fuzz";
  context.config.windows = {window("main"), window("other")};
  context.permissions = mirovane::config::permission_table();
  context.assets = std::make_unique<shell::testing::MemoryAssets>(
      std::map<std::string, std::string>{{"/index.html", "<p>entry</p>"}});
  auto built = HeadlessRuntime::build({}, std::move(context));
  FUZZ_CHECK(built.has_value());
  (*built)->ready();
  return *built;
}

shell::MessageFacts facts_for(HeadlessRuntime& app, int who) {
  shell::MessageFacts facts;
  const char* label = who == 1 ? "other" : "main";
  if (who == 3) return facts;  // the window went
  facts.window = label;
  if (auto w = app.window_at(label)) facts.view_url = w->url;
  facts.script_url = who == 2 ? "https://example.org/" : facts.view_url;
  facts.script_origin = who == 2 ? "https://example.org" : "app://localhost";
  if (who == 2) facts.view_url = facts.script_url;
  return facts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto app = make_app();
  try {
    for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
      const int who = in.ConsumeIntegralInRange(0, 3);
      std::string text = in.ConsumeRandomLengthString(4096);
      // Files the input names are read for real; a FIFO would hang the run.
      if (text.find("from_path") != std::string::npos) continue;
      const shell::MessageFacts facts = facts_for(*app, who);
      const std::string reply = app->send(text, facts);
      app->run_pending();
      if (reply == "no reply") continue;  // answered later, into late_replies
      const auto answer = nlohmann::json::parse(reply, nullptr, false);
      FUZZ_CHECK(answer.is_object() && answer.contains("id") && answer.contains("ok"));
      FUZZ_CHECK(answer["ok"].is_boolean());
      const bool ok = answer["ok"].get<bool>();
      FUZZ_CHECK(ok ? answer.contains("value") : answer["error"].is_string());
      // Only the application's own page in the main window gets anything done.
      if (who != 0) FUZZ_CHECK(!ok);
      if (app->open_windows().empty()) break;
    }
  } catch (const shell::testing::Exited&) {
    FUZZ_CHECK(false);  // no page may end the application
  }
  return 0;
}
