// The shell calls the web engine through stubs, and the engine is loaded at
// run time. A call made before the engine is ready waits for it and must
// reach the engine with its arguments as the caller passed them: in the
// integer registers, in the vector registers and, for a variadic call, with
// the count of vector arguments the caller set. Each case runs in a process
// of its own, where its call is the first into the engine, and ends at
// once: what the engine holds until its own end is not what is tested.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

extern "C" void* mirovane_engine_slots[];

namespace {

// Whether the page holding `address` is mapped without write access.
bool read_only(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::string perms;
    fields >> std::hex >> from >> dash >> to >> perms;
    if (at >= from && at < to) return perms.size() > 1 && perms[1] == '-';
  }
  return false;
}

class EngineStubsTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EngineStubsTest, AVariadicFirstCallKeepsItsArguments) {
  EXPECT_EXIT(
      {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", "/nonexistent/data", "base-cache-directory",
            "/nonexistent/cache", nullptr);
        gchar* data_dir = nullptr;
        gchar* cache_dir = nullptr;
        g_object_get(data, "base-data-directory", &data_dir, "base-cache-directory", &cache_dir,
                     nullptr);
        const bool kept = data_dir && cache_dir && std::string(data_dir) == "/nonexistent/data" &&
                          std::string(cache_dir) == "/nonexistent/cache";
        // Filled, the slots are no longer writable.
        std::_Exit(kept && read_only(mirovane_engine_slots) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineStubsTest, AFirstCallKeepsItsVectorArguments) {
  EXPECT_EXIT(
      {
        // The context comes from the engine's script library itself, not
        // through a stub, so that the stub's call below is the first.
        void* library = dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_LAZY | RTLD_LOCAL);
        auto context_new = library ? reinterpret_cast<JSCContext* (*)()>(dlsym(library, "jsc_context_new")) : nullptr;
        if (!context_new) std::_Exit(2);
        JSCContext* context = context_new();
        JSCValue* number = jsc_value_new_number(context, 2.75);
        std::_Exit(jsc_value_is_number(number) && jsc_value_to_double(number) == 2.75 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
