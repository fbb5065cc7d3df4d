/*
 * Supplies the errno values that socket tests expect on Linux.
 */
#include "tests/net/SocketCodes.h"

#include <cerrno>

extern const SocketCodes kSocketCodes{EADDRINUSE, EPIPE, ECONNRESET};
