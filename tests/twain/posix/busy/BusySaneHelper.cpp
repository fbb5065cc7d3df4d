// zavo-busy-sane-helper: a stand-in for zavo-sane-helper (same channel, same messages) listing one
// device, test:0, that is in use elsewhere: its opening is answered as SANE answers it for a busy
// device.
// No test backend can be made busy from another process, and the manager's side of that answer
// is what the tests look at.
#include "platform/process/posix/HelperProcess.h"
#include "twain/sane/posix/SaneProtocol.h"

#include <cstdint>
#include <vector>

namespace {
constexpr std::int32_t kSaneStatusInvalid = 4;
}

int main()
{
    if (!AdoptHelperChannel(kHelperChannelFd)) {
        return 2;
    }
    std::vector<std::uint8_t> message;
    int fdReceived = -1;
    while (ReceiveChannelMessage(kHelperChannelFd, message, fdReceived, -1) == ChannelResult::Ok) {
        CloseReceivedDescriptor(fdReceived);
        const CSaneMessageReader reader(message);
        if (reader.Type() == SaneMessage::Ring) {
            continue;  // lent memory has no answer
        }
        if (reader.Type() == SaneMessage::List) {
            const std::vector<SaneDeviceEntry> devices{{"test:0", "Noname", "frontend-tester", "virtual device"}};
            if (SendChannelMessage(kHelperChannelFd, EncodeDevices(devices), -1) != ChannelResult::Ok) {
                return 1;
            }
            continue;
        }
        const bool bOpen = reader.Type() == SaneMessage::Open;
        const std::vector<std::uint8_t> answer = CSaneMessageWriter(SaneMessage::Error)
                                                     .Int(bOpen ? kSaneStatusDeviceBusy : kSaneStatusInvalid)
                                                     .Text(bOpen ? "Device busy" : "Invalid argument")
                                                     .Get();
        if (SendChannelMessage(kHelperChannelFd, answer, -1) != ChannelResult::Ok) {
            return 1;
        }
    }
    return 0;
}
