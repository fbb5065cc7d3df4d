#pragma once
// What a Linux system says about itself: the distribution's name from os-release, the kernel's
// release and the machine's architecture from uname.
#include <string>

struct CHostRelease {
    std::string strPrettyName;  // PRETTY_NAME, e.g. "Debian GNU/Linux 12 (bookworm)"; empty when unknown
    std::string strKernelRelease;  // e.g. "6.1.0-18-amd64"
    std::string strMachine;  // e.g. "x86_64"
};

// Reads /etc/os-release (or /usr/lib/os-release, as the file's rules say) and uname.
CHostRelease ReadHostRelease();
// PRETTY_NAME of an os-release text, its quotes and backslash escapes undone; empty when absent.
std::string PrettyNameFromOsRelease(const std::string& strText);
