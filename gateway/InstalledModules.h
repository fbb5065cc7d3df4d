#pragma once
// What a module may know of the others: the installed modules, in registration order. The
// registry implements it, and LoadModules hands it to the module that reports them, so no module
// reaches for the registry's process-wide pointer.
#include "gateway/ZavoModule.h"

#include <vector>

class CZavoInstalledModules {
public:
    virtual ~CZavoInstalledModules() = default;
    virtual const std::vector<CZavoModule*>& Enumerate() const = 0;
};
