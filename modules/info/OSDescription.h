#pragma once
// The eight operating-system members of "getClientOSInformation", however they were found:
// by the Windows decision tables over the version queries, or from what Linux says of itself.
#include "platform/HostRelease.h"
#include "platform/SystemInformation.h"

#include <string>

struct COSDescription {
    std::string strVersion;
    std::string strEdition;
    std::string strPlatform;
    std::string strMajor;
    std::string strMinor;
    std::string strBuild;
    std::string strServicePack;
    std::string strBitness;
};

// The Windows rules (SystemInfo) over the given system's answers.
COSDescription DescribeWindowsSystem(CSystemInformation& system);
// A Linux system as it is: "Linux", the distribution's name as edition, the kernel release's
// first three numbers as major, minor and build, no service pack, the machine's bitness.
COSDescription DescribeLinuxSystem(const CHostRelease& release);
// The machine this process runs on (the platform's own variant of the two above).
COSDescription DescribeHostSystem(CSystemInformation& host);
