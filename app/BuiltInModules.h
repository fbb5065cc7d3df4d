#pragma once
// The modules Zavo serves, in registration order (the order getZavoInformation reports): the
// information module and scanning, on both systems.
#include "gateway/ModuleRegistry.h"

#include <memory>
#include <vector>

std::vector<std::unique_ptr<CZavoModule>> MakeBuiltInModules(CZavoModuleRegistry& registry);
