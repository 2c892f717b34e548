/*
 * Enters the application on the main thread, which run() requires.
 */
#include "run.hpp"

int main() {
  mirovane::run();
  return 0;
}
