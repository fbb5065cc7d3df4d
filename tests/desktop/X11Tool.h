#pragma once
// Runs an X tool (xdotool, import, …) against a test display and returns its standard output
// without trailing blanks; bounded so that a --sync search cannot wait for ever.
#include <cstdio>
#include <string>

inline std::string RunX11Tool(const std::string& display, const std::string& command)
{
    std::string full = "DISPLAY=" + display + " timeout 10 " + command + " 2>/dev/null";
    std::string out;
    FILE* p = ::popen(full.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}
