// UsableCores: how many cores the engine's threads may run on.
//
// The engine sizes its thread pools (hashers, the mapped writer's copiers,
// network reactors) by the cores it can use. The machine's count is not
// that number when the process is confined to some of them (a CPU set of a
// container, taskset): pools sized to the machine then take turns on the
// few cores they have, and work split over threads that wait for each
// other costs more than it saves. So the count is that of the calling
// thread's CPU affinity (threads inherit it from their creator), and the
// machine's count only where the system does not tell it.
#pragma once

// At least 1.
unsigned UsableCores();
