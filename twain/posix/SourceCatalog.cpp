/*
 * Builds a new catalog of scanner sources from one configuration file. The file is parsed into
 * virtual scanner declarations first, yet the SANE sources enter the catalog ahead of them. Syntax
 * errors become notes in the catalog and do not stop the loading.
 */
#include "twain/SourceCatalog.h"

#include "twain/VirtualDeclarations.h"
#include "twain/sane/posix/SaneCatalog.h"

#include <ini.h>

namespace {

// inih takes a return of 0 as an error on that line, hence the fixed 1.
int OnValue(void* pUser, const char* pszSection, const char* pszKey, const char* pszValue)
{
    static_cast<CVirtualDeclarations*>(pUser)->OnValue(pszSection, pszKey != nullptr ? pszKey : "",
                                                       pszValue != nullptr ? pszValue : "");
    return 1;
}

}  // namespace

SourceCatalog LoadSourceCatalog(const std::string& strConfigPath)
{
    SourceCatalog catalog;
    CVirtualDeclarations declarations;
    int nResult = ini_parse(strConfigPath.c_str(), OnValue, &declarations);
    // A negative result, as for a file that cannot be opened, adds no note here.
    if (nResult > 0) {
        catalog.errors.push_back(strConfigPath + ": syntax error on line " + std::to_string(nResult));
    }
    // SANE devices first (settings and default: twain/sane/posix/SaneCatalog.h), then the virtual scanners.
    const std::size_t nSaneDefault = AddSaneSources(strConfigPath, catalog);
    if (nSaneDefault < catalog.sources.size()) {
        catalog.nDefault = nSaneDefault;
    }
    declarations.AddSources(strConfigPath, catalog);
    declarations.ApplyDefault(strConfigPath, catalog);
    return catalog;
}
