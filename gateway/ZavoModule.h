#pragma once
// A command module of the API: the gateway finds it by namespace and runs its commands.
#include <string>

class CZavoModule {
public:
    virtual ~CZavoModule() = default;
    virtual std::string GetModuleName() = 0;
    virtual std::string GetModuleVersion() = 0;
    virtual std::string GetModuleNamespace() = 0;
    // "{" + the command names joined by "," + "}"
    virtual std::string GetCommandList() = 0;
    // The response text: JSON built by the module, or a bare code text.
    virtual std::string ExecuteCommand(std::string strCommand, std::string strArguments) = 0;
    virtual bool IsModuleReady() = 0;
    // Exact, case-sensitive.
    virtual bool HasCommand(std::string strCommand) = 0;
};
