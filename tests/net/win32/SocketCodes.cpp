#include "tests/net/SocketCodes.h"

// WSAEADDRINUSE; WSAECONNABORTED (the stack ended the connection) or WSAECONNRESET.
extern const SocketCodes kSocketCodes{10048, 10053, 10054};
