/*
 * Makes the built-in modules and hands them to the caller, who owns them; the information module
 * keeps to the registry it is given.
 */
#include "app/BuiltInModules.h"

#include "modules/info/ZavoModuleMeta.h"
#include "modules/scan/ZavoModuleScan.h"

std::vector<std::unique_ptr<CZavoModule>> MakeBuiltInModules(CZavoModuleRegistry& registry)
{
    std::vector<std::unique_ptr<CZavoModule>> modules;
    modules.push_back(std::make_unique<CZavoModuleMeta>(registry));
    modules.push_back(std::make_unique<CZavoModuleScan>());
    return modules;
}
