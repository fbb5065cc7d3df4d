#pragma once
// While its request is answered, a client that closes its end is gone even when bytes it sent
// (a TLS closing alert, say) are still unread; one that is quiet, or sends more, is not. The
// cases every system tells apart stand in HttpSocketTest.cpp, the close behind unread bytes in
// posix/: Wine's sockets report neither a hang-up nor FD_CLOSE while those bytes wait.
#include <gtest/gtest.h>

#include <string>

struct PeerGoneCase {
    const char* pszName;
    const char* pszSent;  // by the client after the request
    bool bCloses;
};

class HttpSocketPeerGone : public ::testing::TestWithParam<PeerGoneCase> { };

inline std::string PeerGoneCaseName(const ::testing::TestParamInfo<PeerGoneCase>& info)
{
    return info.param.pszName;
}
