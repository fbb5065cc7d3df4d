#pragma once
// A module of the tests' own: serves the commands it is given, answering "ping" with the ping
// text and every other command with its name, notes whether its client had gone, and counts its
// destruction.
#include "gateway/ZavoModule.h"

#include <functional>
#include <set>
#include <string>
#include <utility>

class CTestModule : public CZavoModule {
public:
    static constexpr const char* kPingAnswer = "{ \"response\":\"success\" }";

    CTestModule(std::string strName, std::string strNamespace, std::set<std::string> commands,
                std::function<void(const std::string&)> onDestroy = {})
        : m_strName(std::move(strName)), m_strNamespace(std::move(strNamespace)), m_commands(std::move(commands)),
          m_onDestroy(std::move(onDestroy))
    { }
    ~CTestModule() override
    {
        if (m_onDestroy) m_onDestroy(m_strName);
    }
    std::string GetModuleName() override { return m_strName; }
    std::string GetModuleVersion() override { return "1.0"; }
    std::string GetModuleNamespace() override { return m_strNamespace; }
    std::string GetCommandList() override
    {
        std::string s = "{";
        for (const auto& c : m_commands) s += (s.size() > 1 ? "," : "") + c;
        return s + "}";
    }
    std::string ExecuteCommand(std::string strCommand, std::string strArguments) override
    {
        m_strLastArguments = strArguments;
        if (!HasCommand(strCommand)) return "ZAVO_MODULE_RESPONSE_UNKNOWN_COMMAND";
        return strCommand == "ping" ? kPingAnswer : strCommand;
    }
    // Asks the client's presence once, as a long command would.
    std::string ExecuteCommandFor(std::string strCommand, std::string strArguments, CClientPresence& client) override
    {
        m_bClientGone = client.IsClientGone();
        return ExecuteCommand(std::move(strCommand), std::move(strArguments));
    }
    bool IsModuleReady() override { return true; }
    bool HasCommand(std::string strCommand) override { return m_commands.count(strCommand) != 0; }

    std::string m_strLastArguments = "unset";
    bool m_bClientGone = false;

private:
    std::string m_strName;
    std::string m_strNamespace;
    std::set<std::string> m_commands;
    std::function<void(const std::string&)> m_onDestroy;
};
