#include "modules/info/OSDescription.h"

COSDescription DescribeHostSystem(CSystemInformation& host)
{
    // Windows answers the version queries itself: the Windows rules decide.
    return DescribeWindowsSystem(host);
}
