/*
 * Checks how a request's parameters become a module call, an error code and a trace text. The
 * parameterised fixture registers two test modules and compares the return value and the trace of
 * DispatchCommand exactly, case by case. The separate tests cover what that table cannot show: a
 * null registry, the argument string the module receives, and the client presence handed through
 * to it. They keep a raw pointer to the module so they can read what it recorded, while the
 * registry owns it.
 */
#include "gateway/CommandDispatch.h"

#include "TestModule.h"
#include "gateway/CommandArguments.h"
#include "gateway/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row of the table. The name becomes part of the test's name, so gtest needs it unique and
// made of letters, digits or underscores.
struct DispatchCase {
    const char* name;
    CStringMap params;
    std::string response;
    std::string trace;
};

class CommandDispatch : public ::testing::TestWithParam<DispatchCase> {
protected:
    // The modules serve different commands, so ping is known under zavo and unknown under scan.
    // The empty command is registered for zavo alone, which lets the same empty value succeed in
    // one namespace and fail in the other.
    void SetUp() override
    {
        m_registry.Register(std::make_unique<CTestModule>("ZavoModuleMeta", "zavo", std::set<std::string>{"ping", ""}));
        m_registry.Register(std::make_unique<CTestModule>("ZavoModuleScan", "scan", std::set<std::string>{"scan"}));
    }
    CZavoModuleRegistry m_registry;
};

TEST_P(CommandDispatch, AnswersTheModuleOrTheCode)
{
    const DispatchCase& c = GetParam();
    // Starts with text in it, so the cases that expect an empty trace prove that a successful
    // dispatch clears what an earlier one left.
    std::string trace = "stale";
    EXPECT_EQ(DispatchCommand(c.params, &m_registry, trace), c.response);
    EXPECT_EQ(trace, c.trace);
}

// With both parameters missing, the module code is the one reported. The trace is the code behind
// "[vindle] ", but for ZAVO_MODULE_NOT_FOUND it also ends in a space, which the exact comparison
// needs.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandDispatch,
    ::testing::Values(
        DispatchCase{"Ping", {{"namespace", "zavo"}, {"command", "ping"}}, "{ \"response\":\"success\" }", ""},
        DispatchCase{"NoParameters", {}, "ZAVO_MODULE_NOT_PROVIDED", "[vindle] ZAVO_MODULE_NOT_PROVIDED"},
        DispatchCase{
            "CommandOnly", {{"command", "ping"}}, "ZAVO_MODULE_NOT_PROVIDED", "[vindle] ZAVO_MODULE_NOT_PROVIDED"},
        DispatchCase{
            "NoCommand", {{"namespace", "zavo"}}, "ZAVO_COMMAND_NOT_PROVIDED", "[vindle] ZAVO_COMMAND_NOT_PROVIDED"},
        DispatchCase{"NamespaceInCapitals",
                     {{"namespace", "ZAVO"}, {"command", "ping"}},
                     "ZAVO_MODULE_NOT_FOUND",
                     "[vindle] ZAVO_MODULE_NOT_FOUND "},
        DispatchCase{"EmptyNamespace",
                     {{"namespace", ""}, {"command", "ping"}},
                     "ZAVO_MODULE_NOT_FOUND",
                     "[vindle] ZAVO_MODULE_NOT_FOUND "},
        DispatchCase{"OtherModulesCommand",
                     {{"namespace", "scan"}, {"command", "ping"}},
                     "ZAVO_MODULE_COMMAND_NOT_FOUND",
                     "[vindle] ZAVO_MODULE_COMMAND_NOT_FOUND"},
        DispatchCase{"EmptyCommand",
                     {{"namespace", "scan"}, {"command", ""}},
                     "ZAVO_MODULE_COMMAND_NOT_FOUND",
                     "[vindle] ZAVO_MODULE_COMMAND_NOT_FOUND"},
        // An empty value counts as provided and is looked up as the empty text.
        DispatchCase{"EmptyCommandServed", {{"namespace", "zavo"}, {"command", ""}}, "", ""},
        DispatchCase{"ParameterNamesExact",
                     {{"Namespace", "zavo"}, {"command", "ping"}},
                     "ZAVO_MODULE_NOT_PROVIDED",
                     "[vindle] ZAVO_MODULE_NOT_PROVIDED"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandDispatchRegistry, ANullRegistryFindsNoModuleAndArgumentsAreEmpty)
{
    std::string trace;
    EXPECT_EQ(DispatchCommand({{"namespace", "zavo"}, {"command", "ping"}}, nullptr, trace), "ZAVO_MODULE_NOT_FOUND");
    CZavoModuleRegistry registry;
    auto module = std::make_unique<CTestModule>("M", "zavo", std::set<std::string>{"ping"});
    // Taken before the move empties the unique_ptr; it stays valid as long as the registry holds
    // the module.
    CTestModule* pModule = module.get();
    registry.Register(std::move(module));
    DispatchCommand({{"namespace", "zavo"}, {"command", "ping"}}, &registry, trace);
    // The namespace and command parameters select the call and are left out of the arguments, so
    // nothing remains here.
    EXPECT_EQ(pModule->m_strLastArguments, "");
    // The other parameters are the command's arguments, in name order, as the request carried them.
    DispatchCommand({{"namespace", "zavo"}, {"command", "ping"}, {"resolution", "150"}, {"device", "Desk+%22A%22"}},
                    &registry, trace);
    // Resolution was given first but device comes first here, and the value is still URL-encoded.
    // Decoding happens in ParseCommandArguments, where + becomes a space and %22 a quotation mark.
    EXPECT_EQ(pModule->m_strLastArguments, "device=Desk+%22A%22&resolution=150");
    EXPECT_EQ(ParseCommandArguments(pModule->m_strLastArguments),
              (std::map<std::string, std::string>{{"device", "Desk \"A\""}, {"resolution", "150"}}));
}

// The module asks the caller's presence; without one, its client is always there.
TEST(CommandDispatchRegistry, TheModuleAsksTheCallersPresence)
{
    class CGone : public CClientPresence {
    public:
        bool IsClientGone() override { return true; }
    } gone;
    CZavoModuleRegistry registry;
    auto module = std::make_unique<CTestModule>("M", "zavo", std::set<std::string>{"ping"});
    CTestModule* pModule = module.get();
    registry.Register(std::move(module));
    std::string trace;
    // A client that is gone does not stop the dispatch: the module still runs and its answer is
    // returned. Acting on the absence is left to the module.
    EXPECT_EQ(DispatchCommand({{"namespace", "zavo"}, {"command", "ping"}}, &registry, trace, &gone),
              CTestModule::kPingAnswer);
    EXPECT_TRUE(pModule->m_bClientGone);
    // The same module is called again without a presence, so the flag must go back from true to
    // false and cannot be a leftover.
    DispatchCommand({{"namespace", "zavo"}, {"command", "ping"}}, &registry, trace);
    EXPECT_FALSE(pModule->m_bClientGone);
}

}  // namespace
