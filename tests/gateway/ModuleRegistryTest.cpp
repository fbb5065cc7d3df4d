/*
 * Exercises the registry through test modules that report their own destruction, which makes
 * ownership and order visible as lists of strings. The registry takes modules over as unique_ptr,
 * hands out plain pointers from Find and Enumerate, and destroys what it holds on Clear or at the
 * end of its own life.
 */
#include "gateway/ModuleRegistry.h"

#include "TestModule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ModuleRegistry, EnumeratesInRegistrationOrderAndFindsExactly)
{
    CZavoModuleRegistry registry;
    // More modules than the two hash buckets, named against hash order.
    const std::vector<std::string> names{"zavo", "scan", "alpha", "Zavo", "b"};
    // "zavo" and "Zavo" are both accepted, so namespaces differing in case are separate entries.
    // The registration must succeed here, since the loop below indexes Enumerate() by position in
    // names.
    for (const auto& ns : names) {
        ASSERT_TRUE(registry.Register(std::make_unique<CTestModule>("M-" + ns, ns, std::set<std::string>{"ping"})));
    }
    ASSERT_EQ(registry.GetCount(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(registry.Enumerate()[i]->GetModuleNamespace(), names[i]);
        EXPECT_EQ(registry.Find(names[i]), registry.Enumerate()[i]);
    }
    EXPECT_EQ(registry.Find("ZAVO"), nullptr);
    EXPECT_EQ(registry.Find(""), nullptr);
}

TEST(ModuleRegistry, RefusesATakenNamespaceAndDestroysTheRefusedModule)
{
    // Declared before the registry because onDestroy holds a reference to it and still runs when
    // the registry goes out of scope.
    std::vector<std::string> destroyed;
    auto onDestroy = [&](const std::string& name) { destroyed.push_back(name); };
    {
        CZavoModuleRegistry registry;
        EXPECT_TRUE(
            registry.Register(std::make_unique<CTestModule>("first", "zavo", std::set<std::string>{}, onDestroy)));
        EXPECT_FALSE(
            registry.Register(std::make_unique<CTestModule>("second", "zavo", std::set<std::string>{}, onDestroy)));
        EXPECT_FALSE(registry.Register(nullptr));
        // The refused module is already gone while the registry lives, and the null registration
        // adds no entry to the list.
        EXPECT_EQ(destroyed, std::vector<std::string>{"second"});
        EXPECT_EQ(registry.Find("zavo")->GetModuleName(), "first");
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"second", "first"}));
}

TEST(ModuleRegistry, ClearNamesEachModuleBeforeDestroyingItInOrder)
{
    std::vector<std::string> events;
    auto onDestroy = [&](const std::string& name) { events.push_back("destroyed " + name); };
    CZavoModuleRegistry registry;
    registry.Register(std::make_unique<CTestModule>("ZavoModuleMeta", "zavo", std::set<std::string>{}, onDestroy));
    registry.Register(std::make_unique<CTestModule>("ZavoModuleScan", "scan", std::set<std::string>{}, onDestroy));
    // The callback receives a live module and can still ask for its name. The expected list
    // interleaves naming and destruction, so naming the whole set first and destroying afterwards
    // would fail.
    registry.Clear([&](CZavoModule& m) { events.push_back("Unloaded Zavo Module: " + m.GetModuleName()); });
    EXPECT_EQ(events, (std::vector<std::string>{"Unloaded Zavo Module: ZavoModuleMeta", "destroyed ZavoModuleMeta",
                                                "Unloaded Zavo Module: ZavoModuleScan", "destroyed ZavoModuleScan"}));
    EXPECT_EQ(registry.GetCount(), 0u);
    // Lookup has to be emptied along with the list, otherwise Find would return a pointer to a
    // destroyed module.
    EXPECT_EQ(registry.Find("zavo"), nullptr);
}

}  // namespace
