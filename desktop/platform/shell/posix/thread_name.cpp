#include <pthread.h>

#include "shell/thread_name.hpp"

namespace shell {

// glibc's form takes the thread; it refuses names over 15 bytes.
void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace shell
