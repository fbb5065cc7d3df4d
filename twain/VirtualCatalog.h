#pragma once
// The virtual scanners of zavo-twain.ini alone, read with our own INI reader: the catalog of the
// Windows data source, which brings no SANE and no inih along. Same file, same rules as
// LoadSourceCatalog (twain/SourceCatalog.h); its [Sane] sections are no concern of it.
#include "twain/SourceCatalog.h"

#include <string>

SourceCatalog LoadVirtualCatalog(const std::string& strConfigPath);
