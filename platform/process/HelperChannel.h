#pragma once
// What both systems' helper channels share: a helper program of ours, run as a child process,
// talks to its parent in length-prefixed messages (four bytes of length, little-endian, then the
// message). Linux's channel is a socket pair (posix/HelperProcess.h), Windows' a pipe handed to
// the helper at its start (win32/HelperProcess.h); the messages are the same kind on both.
#include <cstddef>
#include <cstdint>

enum class ChannelResult {
    Ok,
    Timeout,  // nothing arrived (or could be sent) within the time
    Closed,  // the other side has gone
    Failed,  // a broken message (too long) or a system error
};

// The largest message either side accepts.
constexpr std::uint32_t kMaxChannelMessage = 64u * 1024u * 1024u;

// Memory that part of a message comes from or goes to.
struct ChannelPiece {
    std::uint8_t* pData;
    std::size_t nLength;
};

// The length prefix of a message of nLength bytes, and back.
void EncodeChannelLength(std::uint32_t nLength, std::uint8_t (&prefix)[4]);
std::uint32_t DecodeChannelLength(const std::uint8_t (&prefix)[4]);
