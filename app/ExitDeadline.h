#pragma once
// Once Zavo begins to end, it ends within a bound whatever holds it: a driver that never returns
// holds the scan thread, a worker waits for it, and the orderly shutdown would wait for both.
// Past the deadline the log gets its last entry and the process ends with the status given.
#include <functional>

constexpr unsigned kExitDeadlineMilliseconds = 6000;

// Starts the deadline's count (the first call only; later ones change nothing). status() is read
// when the deadline passes.
void ArmExitDeadline(std::function<int()> status, unsigned nMilliseconds = kExitDeadlineMilliseconds);
