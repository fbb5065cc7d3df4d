#pragma once
// Text from a client on its way into the action log: it must neither start a forged entry nor
// fill the disk, whatever the client sends.
#include <cstddef>
#include <string>

// The most bytes of one client text that a log line keeps.
constexpr std::size_t kLogTextLimit = 2048;
// What a second line of the same request keeps of a text that its access line carries whole
// (cut at kLogTextLimit): each client text is cut once per request, not once per line.
constexpr std::size_t kLogTextMention = 64;

// Control characters (tab included) and DEL become '?'; past nLimit bytes the rest is
// replaced by "...[cut N bytes]". A short printable text comes back unchanged.
std::string LogSafeText(const std::string& strText, std::size_t nLimit = kLogTextLimit);
