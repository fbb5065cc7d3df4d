#pragma once
// The optional registry file: the values below HKEY_LOCAL_MACHINE that the host answers on a
// machine without a registry. An INI-like text in the manner of exported registry files: a
// line "[path]" starts a key, each "name=value" line below it is a value:
//
//   [HKEY_LOCAL_MACHINE\Software\Microsoft\NET Framework Setup\NDP\v4\Full]
//   Install=dword:00000001      (REG_DWORD, hexadecimal)
//   Version=4.0.30319           (REG_SZ; surrounding double quotes are removed)
//   Blob=hex:01,02              (REG_BINARY, bytes in hexadecimal)
//   [SOFTWARE\Microsoft\Windows NT\CurrentVersion\Hotfix\Q246009]
//                               (a key without values)
//
// The "HKEY_LOCAL_MACHINE\" (or "HKLM\") prefix is optional; keys and names ignore case; "@"
// names the key's default value. Lines starting with ";" or "#" are comments; a value runs to
// the end of its line. (inih cannot serve here: it cuts section names at 50 characters, and
// registry paths are longer.)
#include "platform/SystemInformationRegistry.h"

#include <string>

// The file the host reads: $ZAVO_REGISTRY_FILE when set and not empty, otherwise
// "zavo-registry.ini" beside the executable.
std::string GetRegistryFilePath();

enum class RegistryFileResult { Loaded, Missing, BadLine };

// Fills store from the file. A missing file is no error: the store stays empty. On BadLine
// nLine is the first line that could not be read; the lines that could are kept.
RegistryFileResult LoadRegistryFile(const std::string& strPath, CRegistryStore& store, int& nLine);
