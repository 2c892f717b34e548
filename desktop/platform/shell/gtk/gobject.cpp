#include "gobject.hpp"

#include "handover.hpp"

namespace shell::gtk {

void post_to_main_loop(std::function<void()> task, int priority) {
  using Task = std::function<void()>;
  auto* boxed = new Task(std::move(task));
  GSourcePtr source(g_idle_source_new());
  g_source_set_priority(source.get(), priority);
  g_source_set_callback(
      source.get(),
      [](gpointer data) {
        taking_over(data);
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Task*>(data); });
  handing_over(boxed);
  g_source_attach(source.get(), nullptr);
}

}  // namespace shell::gtk
