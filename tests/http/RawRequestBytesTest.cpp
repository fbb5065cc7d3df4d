/*
 * Checks that copies and assignments of CRawRequestBytes own their bytes. The entity is a pointer
 * into the raw request, so a copy must point it into its own buffer at the same offset. Received
 * builds the source record and ExpectCopyOfReceived compares a copy with it, for both the copy
 * constructor and assignment.
 */
#include "http/RawRequestBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kRequest = "POST /api HTTP/1.0\r\nContent-Length: 4\r\n\r\nbody";

// The bytes of kRequest with the entity where the parser puts it.
CRawRequestBytes Received()
{
    CRawRequestBytes bytes;
    bytes.AssignRawRequest(kRequest);
    // The head is 41 bytes long, so the entity starts at offset 41 of 45. The pointer is valid
    // only as long as the buffer it points into.
    bytes.m_pRawEntity = bytes.m_pRawRequest + kRequest.find("body");
    bytes.m_dwRawEntitySize = 4;
    bytes.m_bRequestTooLarge = TRUE;
    return bytes;
}

void ExpectCopyOfReceived(const CRawRequestBytes& copy, const CRawRequestBytes& original)
{
    ASSERT_NE(copy.m_pRawRequest, nullptr);
    EXPECT_NE(copy.m_pRawRequest, original.m_pRawRequest);  // bytes of its own
    EXPECT_EQ(std::string(copy.m_pRawRequest, copy.m_dwRawRequestSize), kRequest);
    // The terminating NUL lies behind the counted bytes and is not part of m_dwRawRequestSize.
    EXPECT_EQ(copy.m_pRawRequest[copy.m_dwRawRequestSize], '\0');
    EXPECT_EQ(copy.m_pRawEntity - copy.m_pRawRequest, original.m_pRawEntity - original.m_pRawRequest);
    EXPECT_EQ(std::string(copy.m_pRawEntity, copy.m_dwRawEntitySize), "body");
    EXPECT_TRUE(copy.m_bRequestTooLarge);
}

TEST(RawRequestBytes, CopyHasItsOwnBytesWithTheEntityAtTheSameOffset)
{
    const CRawRequestBytes original = Received();
    const CRawRequestBytes copy(original);
    ExpectCopyOfReceived(copy, original);
}

TEST(RawRequestBytes, AssignmentReplacesTheBytesAndLeavesTheSourceAlone)
{
    const CRawRequestBytes original = Received();
    CRawRequestBytes target;
    // Gives the target bytes of its own first, so the assignment has to replace a buffer and not
    // just fill an empty record.
    target.AssignRawRequest("GET /old HTTP/1.0\r\n\r\n");
    target = original;
    ExpectCopyOfReceived(target, original);
    EXPECT_EQ(std::string(original.m_pRawRequest, original.m_dwRawRequestSize), kRequest);

    target = CRawRequestBytes();
    EXPECT_EQ(target.m_pRawRequest, nullptr);
    EXPECT_EQ(target.m_dwRawRequestSize, 0u);
    EXPECT_EQ(target.m_pRawEntity, nullptr);
    EXPECT_EQ(target.m_dwRawEntitySize, 0u);
}

TEST(RawRequestBytes, WithoutAnEntityTheCopyHasNone)
{
    CRawRequestBytes original;
    original.AssignRawRequest("GET / HTTP/1.0\r\nHost: a\r\n");
    const CRawRequestBytes copy(original);
    ASSERT_NE(copy.m_pRawRequest, nullptr);
    EXPECT_EQ(copy.m_pRawEntity, nullptr);
    EXPECT_EQ(copy.m_dwRawEntitySize, 0u);
}

}  // namespace
