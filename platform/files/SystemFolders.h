#pragma once
// The system's own folders, where libraries of the system are loaded from by full path (never by
// a bare name, which the program's folder and the current folder could answer first). Each ends
// in the folder separator; empty where the system has no such folder (Linux).
#include <string>

std::string GetSystemLibraryFolder();  // Windows: System32 (or what the system names so)
std::string GetSystemRootFolder();  // Windows: the Windows folder
