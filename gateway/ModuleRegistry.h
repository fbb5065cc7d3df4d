#pragma once
// The registry of API modules: namespace (exact, case-sensitive) to module, enumerated in
// registration order. It owns its modules. Filled before the server host thread starts and
// emptied after the server has stopped, so workers read it without a lock.
#include "gateway/InstalledModules.h"
#include "gateway/ZavoModule.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CZavoModuleRegistry : public CZavoInstalledModules {
public:
    // Room for nHashSize buckets: the application registers two modules.
    explicit CZavoModuleRegistry(int nHashSize = 2);
    // Destroys the modules still registered, in registration order.
    ~CZavoModuleRegistry() override;
    CZavoModuleRegistry(const CZavoModuleRegistry&) = delete;
    CZavoModuleRegistry& operator=(const CZavoModuleRegistry&) = delete;

    // Registers the module under its GetModuleNamespace(). False (and the module is destroyed)
    // when that namespace is already taken or the module is null.
    bool Register(std::unique_ptr<CZavoModule> pModule);
    // The module registered under strNamespace, or null.
    CZavoModule* Find(const std::string& strNamespace) const;
    // The modules in registration order.
    const std::vector<CZavoModule*>& Enumerate() const override { return m_order; }
    std::size_t GetCount() const { return m_order.size(); }
    // Destroys every module in registration order, calling beforeDestroy (when given) on each
    // just before it goes: UnloadModules logs each module's name there.
    void Clear(const std::function<void(CZavoModule&)>& beforeDestroy = {});

private:
    std::unordered_map<std::string, CZavoModule*> m_map;
    std::vector<CZavoModule*> m_order;  // owns the modules
};

// Null until LoadModules creates it; deleted (and reset to null) by UnloadModules.
extern CZavoModuleRegistry* g_pModuleRegistry;
