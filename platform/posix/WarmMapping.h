#pragma once
// The last large mapping a page buffer gave back, kept mapped for a while so that the next
// buffer of about its size takes pages that are already there. Filling a page's 25 MB of fresh
// huge pages cost the manager's drain 30 ms more in every other scan on a virtual machine whose
// host takes free huge pages back; a warm mapping costs one clearing pass instead. Bounded: one
// mapping at a time (a newer one replaces it), only sizes between kWarmMinBytes and
// kWarmMaxBytes, unmapped once it has gone unused for the idle time (the process's end unmaps
// it too). Linux only; used by platform/posix/PageMemory.cpp.
#include <chrono>
#include <cstddef>

// Smaller mappings cost little to fault in; larger ones (a 600 dpi page) are not held idle.
constexpr std::size_t kWarmMinBytes = std::size_t{4} << 20;
constexpr std::size_t kWarmMaxBytes = std::size_t{64} << 20;
constexpr std::chrono::milliseconds kWarmIdleTime{10000};

// Takes over the mapping of nMapped bytes at pBase, unmapping the one it held before: false
// (the caller unmaps it) when its size is outside the bounds or no keeper could be started.
bool KeepWarmMapping(void* pBase, std::size_t nMapped);
// The kept mapping when it holds nNeeded bytes without wasting more than a quarter of itself:
// its start, with nMapped set to its whole size; null otherwise. Its bytes are as last left.
void* TakeWarmMapping(std::size_t nNeeded, std::size_t& nMapped);
// The size of the mapping kept now (0: none).
std::size_t WarmMappingBytes();
// Changes the idle time after which a kept mapping is unmapped (tests).
void SetWarmMappingIdleTime(std::chrono::milliseconds idle);
