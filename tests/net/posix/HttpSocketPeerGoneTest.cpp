#include "tests/net/PeerGoneCase.h"

// A TLS closing alert followed by the client's FIN: the poll's hang-up tells it though the alert
// is still unread.
INSTANTIATE_TEST_SUITE_P(ClientsClosingBehindBytes, HttpSocketPeerGone,
                         ::testing::Values(PeerGoneCase{"ClosesWithBytesUnread", "\x15\x03\x03", true}),
                         PeerGoneCaseName);
