/*
 * Routes a request to a module's command in a fixed order: namespace given, command given, module
 * found, command known. The first check that fails decides both the returned code and the trace,
 * and no module code that executes a command runs before all four have passed.
 */
#include "gateway/CommandDispatch.h"

#include "gateway/CommandArguments.h"

#include "gateway/GatewayTexts.h"
#include "gateway/ModuleRegistry.h"
#include "gateway/ZavoModule.h"

std::string DispatchCommand(const CStringMap& mapParams, const CZavoModuleRegistry* pRegistry, std::string& strTrace,
                            CClientPresence* pClient)
{
    strTrace.clear();
    auto itNamespace = mapParams.find(GatewayText::kParamNamespace);
    if (itNamespace == mapParams.end()) {
        strTrace = GatewayText::kTraceModuleNotProvided;
        return GatewayText::kModuleNotProvided;
    }
    auto itCommand = mapParams.find(GatewayText::kParamCommand);
    if (itCommand == mapParams.end()) {
        strTrace = GatewayText::kTraceCommandNotProvided;
        return GatewayText::kCommandNotProvided;
    }
    // A null registry and an unknown namespace both end as a null pointer and so give the same
    // answer.
    CZavoModule* pModule = pRegistry != nullptr ? pRegistry->Find(itNamespace->second) : nullptr;
    if (pModule == nullptr) {
        strTrace = GatewayText::kTraceModuleNotFound;
        return GatewayText::kModuleNotFound;
    }
    if (!pModule->HasCommand(itCommand->second)) {
        strTrace = GatewayText::kTraceModuleCommandNotFound;
        return GatewayText::kModuleCommandNotFound;
    }
    // Stands in for a null pClient; it lives only until this call returns.
    CClientAlwaysPresent present;
    return pModule->ExecuteCommandFor(itCommand->second, JoinCommandArguments(mapParams),
                                      pClient != nullptr ? *pClient : present);
}
