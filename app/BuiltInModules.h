#pragma once
// The modules this build serves, in registration order (the order getZavoInformation reports).
// Which ones a build has is CMake's choice: app/modules/ holds one file per set.
#include "gateway/ModuleRegistry.h"

#include <memory>
#include <vector>

std::vector<std::unique_ptr<CZavoModule>> MakeBuiltInModules(CZavoModuleRegistry& registry);
