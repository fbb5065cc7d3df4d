#pragma once
// A command module of the API: the gateway finds it by namespace and runs its commands.
#include <string>
#include <utility>

// Whether the client that sent a command still waits for its answer. A command that takes long
// asks between its steps and gives up once the client has closed its connection; the gateway then
// sends nothing. Asked on the thread that runs the command.
class CClientPresence {
public:
    virtual ~CClientPresence() = default;
    // True from the first time the connection is found closed on.
    virtual bool IsClientGone() = 0;
};

// A caller that is not a connection (tests, tools): it always waits.
class CClientAlwaysPresent : public CClientPresence {
public:
    bool IsClientGone() override { return false; }
};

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
    // The same for a client that may leave meanwhile (the gateway's call); a module of short
    // commands need not ask.
    virtual std::string ExecuteCommandFor(std::string strCommand, std::string strArguments, CClientPresence& client)
    {
        (void)client;
        return ExecuteCommand(std::move(strCommand), std::move(strArguments));
    }
    virtual bool IsModuleReady() = 0;
    // Called once the endpoint is up: a module that began something slow at its construction
    // (a dialog, a device listing) waits for it here, bounded, instead of delaying the endpoint.
    virtual void FinishStarting() { }
    // Exact, case-sensitive.
    virtual bool HasCommand(std::string strCommand) = 0;
};
