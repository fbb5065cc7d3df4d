#include "platform/files/SystemFolders.h"

// Linux loads no system libraries by folder: there is no such folder to name.

std::string GetSystemLibraryFolder()
{
    return "";
}

std::string GetSystemRootFolder()
{
    return "";
}
