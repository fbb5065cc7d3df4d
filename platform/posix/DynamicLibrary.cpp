/*
 * Gives the Windows library calls their counterparts on the dl functions, with null handles
 * refused before they reach dlsym or dlclose.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

HMODULE LoadLibrary(const std::string& strPath)
{
    // Local binding: a manager's symbols never satisfy another library's references.
    return dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(HMODULE hModule, const char* pszName)
{
    if (hModule == nullptr || pszName == nullptr) {
        return nullptr;
    }
    return dlsym(hModule, pszName);
}

bool FreeLibrary(HMODULE hModule)
{
    return hModule != nullptr && dlclose(hModule) == 0;
}

std::string GetLibraryError()
{
    // dlerror clears the error as it reports it, so a second call in a row returns an empty
    // string.
    const char* pszError = dlerror();
    return pszError != nullptr ? pszError : "";
}

std::string GetModuleFolderOf(const void* pAddress)
{
    Dl_info info{};
    if (dladdr(pAddress, &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    std::string strPath = info.dli_fname;
    std::string::size_type nSlash = strPath.rfind('/');
    // The slash is kept: "/usr/lib/a.so" gives "/usr/lib/".
    return nSlash == std::string::npos ? std::string("./") : strPath.substr(0, nSlash + 1);
}
