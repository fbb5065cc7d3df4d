/*
 * Parses one INI file into a fresh catalog: values are first gathered by a collector, and scanners
 * are built from them only after parsing has ended.
 */
#include "twain/VirtualCatalog.h"

#include "twain/IniReader.h"
#include "twain/VirtualDeclarations.h"

SourceCatalog LoadVirtualCatalog(const std::string& strConfigPath)
{
    SourceCatalog catalog;
    CVirtualDeclarations declarations;
    const int nResult = ParseIniFile(
        strConfigPath, [&](const std::string& strSection, const std::string& strKey, const std::string& strValue) {
            declarations.OnValue(strSection, strKey, strValue);
        });
    if (nResult > 0) {
        catalog.errors.push_back(strConfigPath + ": syntax error on line " + std::to_string(nResult));
    }
    declarations.AddSources(strConfigPath, catalog);
    // Searches the sources AddSources has just appended, so it must come second.
    declarations.ApplyDefault(strConfigPath, catalog);
    return catalog;
}
