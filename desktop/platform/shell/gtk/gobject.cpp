/*
 * Boxes a task on the heap and hands it to an idle source on the default main context, which runs
 * it once and then deletes it.
 */
#include "gobject.hpp"

#include "sync_marks.hpp"

namespace shell::gtk {

void post_to_main_loop(std::function<void()> task, int priority) {
  using Task = std::function<void()>;
  auto* boxed = new Task(std::move(task));
  GSourcePtr source(g_idle_source_new());
  g_source_set_priority(source.get(), priority);
  g_source_set_callback(
      source.get(),
      [](gpointer data) {
        mark_acquired(data);
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Task*>(data); });
  // Must come before the attach: from then on the main loop may run and delete the box.
  mark_released(boxed);
  g_source_attach(source.get(), nullptr);
}

}  // namespace shell::gtk
