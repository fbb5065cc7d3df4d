// The Windows architecture code of a machine name as uname gives it: shared by both systems'
// hosts, since a Linux machine is described in the same terms.
#include "platform/SystemInformationHost.h"

#include <cstring>

namespace {
struct MachineArchitecture {
    const char* pszPrefix;
    std::uint16_t wArchitecture;
};

// uname machine names, matched by prefix, first match wins.
const MachineArchitecture kMachines[] = {
    {"x86_64", PROCESSOR_ARCHITECTURE_AMD64},  {"amd64", PROCESSOR_ARCHITECTURE_AMD64},
    {"i386", PROCESSOR_ARCHITECTURE_INTEL},    {"i486", PROCESSOR_ARCHITECTURE_INTEL},
    {"i586", PROCESSOR_ARCHITECTURE_INTEL},    {"i686", PROCESSOR_ARCHITECTURE_INTEL},
    {"ia64", PROCESSOR_ARCHITECTURE_IA64},     {"aarch64", PROCESSOR_ARCHITECTURE_ARM64},
    {"arm64", PROCESSOR_ARCHITECTURE_ARM64},   {"arm", PROCESSOR_ARCHITECTURE_ARM},
    {"alpha", PROCESSOR_ARCHITECTURE_ALPHA64}, {"ppc", PROCESSOR_ARCHITECTURE_PPC},
    {"mips", PROCESSOR_ARCHITECTURE_MIPS},
};
}  // namespace

std::uint16_t CHostSystemInformation::ArchitectureFromMachine(const std::string& strMachine)
{
    for (const MachineArchitecture& m : kMachines) {
        if (strMachine.compare(0, std::strlen(m.pszPrefix), m.pszPrefix) == 0) {
            return m.wArchitecture;
        }
    }
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}
