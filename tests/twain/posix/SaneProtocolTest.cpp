/*
 * Encodes values into the SANE helper's messages and decodes them again, then gives the decoders
 * input that is cut short, out of range or at odds with its own lengths. A CSaneMessageReader is
 * set on the encoded bytes, tells the message's type and is handed to the decoder for that type,
 * whose return value says whether the content was accepted.
 */
#include "twain/sane/posix/SaneProtocol.h"

#include <gtest/gtest.h>

namespace {

TEST(SaneProtocolTest, DeviceListAndFrameParametersSurviveTheRoundTrip)
{
    // The second entry has only a name, so empty texts have to pass through a list as well.
    std::vector<SaneDeviceEntry> devices{{"test:0", "Noname", "frontend-tester", "virtual device"},
                                         {"net:host:x", "", "", ""}};
    std::vector<std::uint8_t> message = EncodeDevices(devices);
    CSaneMessageReader reader(message);
    std::vector<SaneDeviceEntry> back;
    ASSERT_EQ(reader.Type(), SaneMessage::Devices);
    ASSERT_TRUE(DecodeDevices(reader, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].strModel, "frontend-tester");
    EXPECT_EQ(back[1].strName, "net:host:x");

    // The line count of -1 must come back negative: it stands for a length not known in advance.
    SaneFrameParams params{static_cast<int>(SaneFrameFormat::Blue), false, 123, 41, -1, 16};
    message = EncodeFrameParams(params);
    CSaneMessageReader frameReader(message);
    SaneFrameParams p;
    ASSERT_TRUE(DecodeFrameParams(frameReader, p));
    EXPECT_EQ(p.nFormat, params.nFormat);
    EXPECT_FALSE(p.bLastFrame);
    EXPECT_EQ(p.nBytesPerLine, 123);
    EXPECT_EQ(p.nLines, -1);
    EXPECT_EQ(p.nDepth, 16);
}

TEST(SaneProtocolTest, RingShapesWithinBoundsSurviveTheRoundTrip)
{
    struct Case {
        std::int32_t nSlots;
        std::int32_t nSlotBytes;
        bool bTaken;
    };
    // Values on and just past the limits: 1 to 64 slots of 1 byte to 16 MiB are taken, while 0, -1
    // or 65 slots and 0 or 16 MiB + 1 bytes are refused. The largest shape taken is 64 * 16 MiB =
    // 1 GiB.
    for (const Case& c :
         {Case{4, 256 * 1024, true}, Case{1, 1, true}, Case{64, 16 << 20, true}, Case{0, 4096, false},
          Case{65, 4096, false}, Case{4, 0, false}, Case{4, (16 << 20) + 1, false}, Case{-1, 4096, false}}) {
        std::vector<std::uint8_t> message = EncodeRingShape(SaneRingShape{c.nSlots, c.nSlotBytes});
        CSaneMessageReader reader(message);
        EXPECT_EQ(reader.Type(), SaneMessage::Ring);
        SaneRingShape shape;
        ASSERT_EQ(DecodeRingShape(reader, shape), c.bTaken) << c.nSlots << " x " << c.nSlotBytes;
        if (c.bTaken) {
            EXPECT_EQ(shape.GetSize(), static_cast<std::size_t>(c.nSlots) * static_cast<std::size_t>(c.nSlotBytes));
        }
    }
    // A ring message that ends after the first of its two numbers.
    std::vector<std::uint8_t> cut = CSaneMessageWriter(SaneMessage::Ring).Int(4).Get();
    CSaneMessageReader cutReader(cut);
    SaneRingShape shape;
    EXPECT_FALSE(DecodeRingShape(cutReader, shape));
}

TEST(SaneProtocolTest, CutOrLyingMessagesAreRefused)
{
    std::vector<std::uint8_t> message = EncodeDevices({{"test:0", "Noname", "frontend-tester", "virtual device"}});
    // Tries each proper beginning of the message, from no bytes at all to one byte short; the
    // complete message is left out because it would decode.
    for (std::size_t n = 0; n < message.size(); ++n) {
        std::vector<std::uint8_t> cut(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(n));
        CSaneMessageReader reader(cut);
        std::vector<SaneDeviceEntry> devices;
        EXPECT_FALSE(DecodeDevices(reader, devices)) << n;
    }
    // A count far beyond any list, and a text longer than the message.
    std::vector<std::uint8_t> huge = CSaneMessageWriter(SaneMessage::Devices).Int(1 << 30).Get();
    CSaneMessageReader hugeReader(huge);
    std::vector<SaneDeviceEntry> devices;
    // The message announces 2^30 entries and ends right after the count.
    EXPECT_FALSE(DecodeDevices(hugeReader, devices));
    std::vector<std::uint8_t> lying = CSaneMessageWriter(SaneMessage::Open).Int(1000).Get();
    CSaneMessageReader lyingReader(lying);
    // The 1000 is read as the text's length, but no bytes follow. The empty result looks the same
    // as a text that really is empty; only IsOk tells the two apart.
    EXPECT_EQ(lyingReader.Text(), "");
    EXPECT_FALSE(lyingReader.IsOk());
}

}  // namespace
