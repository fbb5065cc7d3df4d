/*
 * Fills a COSDescription by one of two routes. The Windows route builds a SystemInfo, which makes
 * its decisions while it is constructed, and copies out its texts; the Linux route works only from
 * the CHostRelease it is given and cuts the kernel release into numbers.
 */
#include "modules/info/OSDescription.h"

#include "modules/info/SystemInfo.h"
#include "platform/SystemInformationHost.h"

#include <cctype>

namespace {
// The leading decimal numbers of a kernel release: "6.1.0-18-amd64" gives 6, 1 and 0; a part
// that is missing or not a number counts 0.
void SplitKernelRelease(const std::string& strRelease, std::string (&parts)[3])
{
    std::size_t i = 0;
    bool bReading = true;
    for (std::string& strPart : parts) {
        const std::size_t start = i;
        unsigned long n = 0;
        // Nine digits at most keep n within 32 bits. In a longer run the next character is a
        // digit, not a dot, so reading ends there: "1234567890.5" gives 123456789, 0 and 0.
        while (bReading && i < strRelease.size() && i - start < 9 &&
               std::isdigit(static_cast<unsigned char>(strRelease[i]))) {
            n = n * 10 + static_cast<unsigned long>(strRelease[i++] - '0');
        }
        strPart = std::to_string(n);
        // Reading goes on only after at least one digit followed directly by a dot. Once false it
        // stays false, and the remaining parts become 0.
        bReading = bReading && i > start && i < strRelease.size() && strRelease[i] == '.';
        i += bReading ? 1 : 0;
    }
}

bool Is64BitArchitecture(std::uint16_t wArchitecture)
{
    return wArchitecture == PROCESSOR_ARCHITECTURE_AMD64 || wArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
           wArchitecture == PROCESSOR_ARCHITECTURE_ALPHA64 || wArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
}
}  // namespace

COSDescription DescribeWindowsSystem(CSystemInformation& system)
{
    SystemInfo info(system);
    // The order must follow the members of COSDescription; all are strings, so the compiler would
    // not notice a swap.
    return {info.GetWindowsName(),      info.GetEditionName(),      info.GetPlatformName(),
            info.GetMajorVersionText(), info.GetMinorVersionText(), info.GetBuildNumberText(),
            info.GetServicePackText(),  info.GetBitnessText()};
}

COSDescription DescribeLinuxSystem(const CHostRelease& release)
{
    COSDescription os;
    os.strVersion = "Linux";
    os.strEdition = release.strPrettyName;
    os.strPlatform = "Linux";
    std::string parts[3];
    SplitKernelRelease(release.strKernelRelease, parts);
    os.strMajor = parts[0];
    os.strMinor = parts[1];
    os.strBuild = parts[2];
    const std::uint16_t wArchitecture = CHostSystemInformation::ArchitectureFromMachine(release.strMachine);
    os.strBitness = Is64BitArchitecture(wArchitecture) ? "64-bit" : "32-bit";
    return os;
}
