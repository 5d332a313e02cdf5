// Threads, semaphores and mutexes behind 32-bit handles.
#include "internal.hpp"

namespace cobrt::detail {
void close_group_sync(Group) {}
}  // namespace cobrt::detail
