#include "engine.hpp"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gmodule.h>
#include <pango/pangocairo.h>

#include "engine_needed.hpp"
#include "shell/fatal.hpp"
#include "startup_trace.hpp"


// The generated stubs: one slot per engine function, the count and the
// functions' names one after another.
extern "C" {
extern void* mirovane_engine_slots[];
extern const std::uint64_t mirovane_engine_count;
extern const char mirovane_engine_names[];
// Called from the stubs' shared path, where each slot points until it is
// filled: waits for the engine, then returns what the slot now holds.
__attribute__((visibility("hidden"))) void* mirovane_engine_wait(std::uint64_t slot);
}

namespace shell::gtk {

namespace {

constexpr const char* kEngineLibrary = SHELL_ENGINE_LIBRARY;

struct Loader {
  GThread* thread = nullptr;
  void* engine = nullptr;  // never closed: the engine stays for the process
  std::string error;
  std::once_flag joined;
  std::atomic<bool> wanted{false};  // the main thread waits for the load
  Result<> result;
};

Loader& loader() {
  static Loader* l = new Loader;  // never destroyed: stubs may run at exit
  return *l;
}

// While the loader opens a library it holds the dynamic loader's locks,
// and the main thread waits whenever it opens a library or starts a thread
// meanwhile. So the engine's libraries are opened one by one, in the order
// the engine names them, which bounds each such wait by one library's load.
// Those locks are not fair: a thread that lets go and takes again at once
// keeps a woken waiter out, and the toolkit's start waited for the whole
// load that way. A short pause after each library lets a waiter take the locks,
// until the main thread waits for the engine itself.
//
// GModule opens a library while holding its own lock; a library that opens
// a module from its constructor would then wait for that lock while the
// main thread waits for the loader: a deadlock. Of the engine's libraries,
// the HTTP library's constructor does; it is opened first, through GModule.
void load(Loader& l) {
  constexpr auto kLazy = static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL);
  if (!g_module_open(SHELL_ENGINE_FIRST, kLazy)) {
    l.error = g_module_error();
    return;
  }
  // One that is missing is for the engine's own open to report.
  constexpr useconds_t kYield = 100;  // above a waiter's wake-up, also on a virtual machine
  for (const char* const* name = kEngineNeeded; *name; ++name) {
    (void)dlopen(*name, RTLD_LAZY | RTLD_LOCAL);
    if (!l.wanted.load(std::memory_order_relaxed)) usleep(kYield);
  }
  l.engine = dlopen(kEngineLibrary, RTLD_LAZY | RTLD_LOCAL);
  startup_mark("engine thread done");
  if (!l.engine) {
    const char* why = dlerror();
    l.error = why ? why : "no reason given";
  }
}

// Fills the slots from the loaded engine, then takes away their writing:
// a writable table of function pointers would undo what a read-only
// relocation table guards against. Returns the functions it lacks.
std::vector<std::string> fill_slots(void* engine) {
  std::vector<std::string> missing;
  const char* name = mirovane_engine_names;
  for (std::uint64_t i = 0; i < mirovane_engine_count; ++i, name += std::strlen(name) + 1) {
    if (void* fn = dlsym(engine, name)) {
      mirovane_engine_slots[i] = fn;
    } else {
      missing.emplace_back(name);
    }
  }
  const long page = sysconf(_SC_PAGESIZE);
  const auto start = reinterpret_cast<std::uintptr_t>(mirovane_engine_slots);
  const std::uintptr_t size = mirovane_engine_count * sizeof(void*);
  if (page > 0 && start % page == 0) {
    mprotect(mirovane_engine_slots, (size + page - 1) / page * page, PROT_READ);
  }
  return missing;
}

void finish(Loader& l) {
  if (l.thread) g_thread_join(l.thread);
  l.thread = nullptr;
  const std::string engine = std::string("the web engine (") + kEngineLibrary + ")";
  if (!l.engine) {
    l.result = fail("cannot load " + engine + ": " + l.error);
    return;
  }
  // An engine older than this build, or another library of its name.
  if (auto missing = fill_slots(l.engine); !missing.empty()) {
    constexpr std::size_t kNamed = 3;
    std::string named;
    for (std::size_t i = 0; i < missing.size() && i < kNamed; ++i) {
      named += (i ? ", " : "") + missing[i];
    }
    if (missing.size() > kNamed) named += " and " + std::to_string(missing.size() - kNamed) + " more";
    l.result = fail(engine + " lacks functions this build calls: " + named);
  }
}

}  // namespace

void start_loading_engine() {
  Loader& l = loader();
  if (l.thread || l.engine) return;
  // Done now, what the toolkit does first thing and would otherwise wait
  // for the loader for: open the program itself as a module (served from
  // GModule's cache from then on), and make the text layout's font map,
  // which starts a thread.
  (void)g_module_open(nullptr, G_MODULE_BIND_LAZY);
  (void)pango_cairo_font_map_get_default();
  GError* raw = nullptr;
  l.thread = g_thread_try_new(
      "engine",
      [](gpointer data) -> gpointer {
        load(*static_cast<Loader*>(data));
        return nullptr;
      },
      &l, &raw);
  // Without a thread the first call loads it, as linking it would have.
  if (!l.thread) g_clear_error(&raw);
  // An exit before the engine is wanted waits for the load to end rather
  // than tearing the libraries down under it.
  std::atexit([] { (void)engine_loaded(); });
}

Result<> engine_loaded() {
  Loader& l = loader();
  std::call_once(l.joined, [&l] {
    l.wanted.store(true, std::memory_order_relaxed);
    if (!l.thread && !l.engine) load(l);
    finish(l);
  });
  return l.result;
}

}  // namespace shell::gtk

void* mirovane_engine_wait(std::uint64_t slot) {
  if (auto loaded = shell::gtk::engine_loaded(); !loaded) shell::fatal(loaded.error().message);
  return mirovane_engine_slots[slot];
}
