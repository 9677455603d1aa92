// How many CPUs the process may run on, for the stream's default number of jobs and for
// its benchmark, which runs it on as many.
#pragma once

#include <sched.h>

namespace tvk::tools {

// The CPUs this process may run on (taskset and cgroup sets included), at least 1.
inline unsigned AvailableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace tvk::tools
