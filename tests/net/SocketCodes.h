#pragma once
// The codes the system reports for the socket failures the tests provoke: errno values on Linux
// (SocketCodes.cpp), Winsock's on Windows (win32/SocketCodes.cpp).

struct SocketCodes {
    int nAddressInUse;
    // A send to a peer that has closed: either, depending on when the reset arrives.
    int nBrokenPipe;
    int nConnectionReset;
};

extern const SocketCodes kSocketCodes;
