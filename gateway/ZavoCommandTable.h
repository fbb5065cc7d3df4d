#pragma once
// The commands of a module, named once: each name beside the operation that answers it. A
// module's GetCommandList, HasCommand and ExecuteCommand all read its one table, so a command
// cannot be listed without being served, or served without being listed.
#include "gateway/ZavoModule.h"

#include <initializer_list>
#include <string>
#include <vector>

// A module's answer to a command it does not serve; the dispatcher asks HasCommand first, so
// only other callers see it.
inline constexpr const char* kModuleUnknownCommand = "ZAVO_MODULE_RESPONSE_UNKNOWN_COMMAND";

template <class TModule> class CZavoCommandTable {
public:
    // A command without arguments, or one that reads the argument text of ExecuteCommand (the
    // request's other form parameters, see gateway/CommandArguments.h), and one that also asks
    // whether its client is still there.
    using Handler = std::string (TModule::*)();
    using ArgumentsHandler = std::string (TModule::*)(const std::string& strArguments);
    using PresenceHandler = std::string (TModule::*)(const std::string& strArguments, CClientPresence& client);
    struct Command {
        Command(const char* pszCommand, Handler pCommand) : pszName(pszCommand), pHandler(pCommand) { }
        Command(const char* pszCommand, ArgumentsHandler pCommand)
            : pszName(pszCommand), pArgumentsHandler(pCommand) { }
        Command(const char* pszCommand, PresenceHandler pCommand) : pszName(pszCommand), pPresenceHandler(pCommand) { }
        const char* pszName;
        Handler pHandler = nullptr;
        ArgumentsHandler pArgumentsHandler = nullptr;
        PresenceHandler pPresenceHandler = nullptr;
    };

    CZavoCommandTable(std::initializer_list<Command> commands) : m_commands(commands) { }

    // "{" + the names joined by "," + "}", in the table's order.
    std::string List() const
    {
        std::string strList = "{";
        for (const Command& command : m_commands) {
            if (strList.size() > 1) {
                strList += ",";
            }
            strList += command.pszName;
        }
        return strList + "}";
    }

    // Exact, case-sensitive.
    bool Has(const std::string& strCommand) const { return Find(strCommand) != nullptr; }

    // The answer of the command's operation on module, or kModuleUnknownCommand. Without pClient
    // a command that asks for its client finds it always there.
    std::string Execute(TModule& module, const std::string& strCommand, const std::string& strArguments = {},
                        CClientPresence* pClient = nullptr) const
    {
        const Command* pCommand = Find(strCommand);
        if (pCommand == nullptr) {
            return kModuleUnknownCommand;
        }
        if (pCommand->pPresenceHandler != nullptr) {
            CClientAlwaysPresent present;
            return (module.*(pCommand->pPresenceHandler))(strArguments, pClient != nullptr ? *pClient : present);
        }
        return pCommand->pHandler != nullptr ? (module.*(pCommand->pHandler))()
                                             : (module.*(pCommand->pArgumentsHandler))(strArguments);
    }

private:
    const Command* Find(const std::string& strCommand) const
    {
        for (const Command& command : m_commands) {
            if (strCommand == command.pszName) {
                return &command;
            }
        }
        return nullptr;
    }

    std::vector<Command> m_commands;
};
