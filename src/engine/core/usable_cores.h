#pragma once
// How many threads can run at once for this process: the cores it may run on (its CPU affinity, which
// `taskset`, a container's cpuset or a job scheduler narrow), not the cores the machine has. Thread pools
// sized by the machine would put several threads on each allowed core, where they only take turns.
namespace facereel::engine {

// Ensures: at least 1; the number of cores in this process's CPU affinity where the system reports it,
// else the machine's core count.
int UsableCores();

}  // namespace facereel::engine
