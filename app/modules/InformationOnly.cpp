// A build without the scanning module (Windows, until its TWAIN side is there).
#include "app/BuiltInModules.h"

#include "modules/info/ZavoModuleMeta.h"

std::vector<std::unique_ptr<CZavoModule>> MakeBuiltInModules(CZavoModuleRegistry& registry)
{
    std::vector<std::unique_ptr<CZavoModule>> modules;
    modules.push_back(std::make_unique<CZavoModuleMeta>(registry));
    return modules;
}
