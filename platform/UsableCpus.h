#pragma once
// The number of CPUs the calling thread may run on (on Windows, the process): its affinity mask,
// which a launcher (taskset, a container, a job object) may have narrowed below the machine's
// count, and which the threads it starts inherit. At least 1.
unsigned UsableCpuCount();
