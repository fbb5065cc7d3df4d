#pragma once
// The system's movable-memory calls, for platform/win32/GlobalMemory.cpp: our header declares
// functions of the system's names (GlobalAlloc, GlobalLock, ...), so the two never meet in one file.
#include <cstddef>

namespace win32 {

void* GlobalAllocate(unsigned uFlags, std::size_t nBytes);
void* GlobalLockBlock(void* hMem);
bool GlobalUnlockBlock(void* hMem);
std::size_t GlobalBlockSize(void* hMem);
int GlobalBlockLocks(void* hMem);
bool GlobalBlockValid(void* hMem);
void* GlobalFreeBlock(void* hMem);

}  // namespace win32
