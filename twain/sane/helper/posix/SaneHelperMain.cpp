// zavo-sane-helper: started by the TWAIN manager with its channel on descriptor 3.
#include "platform/process/posix/HelperProcess.h"
#include "twain/sane/helper/posix/SaneHelper.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string strTestHang;
    constexpr const char kHang[] = "--test-hang=";
    for (int i = 1; i < argc; ++i) {
        // The length leaves out the literal's closing null, so only the prefix is compared:
        // "--test-hang=open" passes on "open", and a bare "--test-hang=" passes on an empty
        // string.
        if (std::strncmp(argv[i], kHang, sizeof(kHang) - 1) == 0) {
            strTestHang = argv[i] + sizeof(kHang) - 1;
        } else {
            std::fprintf(stderr, "zavo-sane-helper: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    // The channel must be adopted before CSaneHelper is built on its descriptor; failure ends with
    // 2, as an unknown argument does.
    if (!AdoptHelperChannel(kHelperChannelFd)) {
        std::fprintf(stderr, "zavo-sane-helper: no channel on descriptor %d; the TWAIN manager starts this program\n",
                     kHelperChannelFd);
        return 2;
    }
    CSaneHelper helper(kHelperChannelFd, strTestHang);
    return helper.Run();
}
