#pragma once
// The [Sources] Default key and the [Virtual:NAME] sections of zavo-twain.ini (see
// twain/SourceCatalog.h), gathered key by key from whichever INI reader the build has, then
// turned into virtual scanners for a catalog.
#include "twain/SourceCatalog.h"

#include <map>
#include <string>
#include <vector>

class CVirtualDeclarations {
public:
    // One key of the file, as the INI reader reports it.
    void OnValue(const std::string& strSection, const std::string& strKey, const std::string& strValue);

    // Appends the declared scanners; one with a bad value is left out, its reason in the errors.
    void AddSources(const std::string& strConfigPath, SourceCatalog& catalog) const;
    // Makes [Sources] Default, when given, the catalog's default (or says why it cannot).
    void ApplyDefault(const std::string& strConfigPath, SourceCatalog& catalog) const;

private:
    struct Section {
        std::string strName;
        std::map<std::string, std::string> values;  // keys in lower case
    };
    std::vector<Section> m_virtuals;  // in the order of the file
    std::string m_strDefault;
};
