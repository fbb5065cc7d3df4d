#pragma once
// Libraries loaded at run time (the TWAIN data source manager). The handle is opaque to callers.
// This file and its source depend on nothing else of the program, so the manager library, which
// must not link the rest of Zavo, can compile them in as well.
#include <string>

using HMODULE = void*;  // null: no library

// Loads a library by path; null when it is missing or cannot be loaded (GetLibraryError says why).
HMODULE LoadLibrary(const std::string& strPath);
// The address of an exported symbol, or null.
void* GetProcAddress(HMODULE hModule, const char* pszName);
bool FreeLibrary(HMODULE hModule);
// The reason the last load or look-up on this thread failed.
std::string GetLibraryError();
// The folder, ending in "/", of the loaded file (executable or library) that holds the address;
// empty when no loaded file holds it.
std::string GetModuleFolderOf(const void* pAddress);
