#include "modules/info/OSDescription.h"

COSDescription DescribeHostSystem(CSystemInformation& host)
{
    (void)host;  // Linux has no Windows version data: it answers with its own names
    return DescribeLinuxSystem(ReadHostRelease());
}
