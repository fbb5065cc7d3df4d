/*
 * Keeps each module in two places: a map for lookup by namespace and a vector for order and
 * ownership. Register and Clear must change both together, or Find would return a deleted module.
 */
#include "gateway/ModuleRegistry.h"

CZavoModuleRegistry* g_pModuleRegistry = nullptr;

CZavoModuleRegistry::CZavoModuleRegistry(int nHashSize) : m_map(nHashSize > 0 ? nHashSize : 1) { }

CZavoModuleRegistry::~CZavoModuleRegistry()
{
    Clear();
}

bool CZavoModuleRegistry::Register(std::unique_ptr<CZavoModule> pModule)
{
    if (!pModule) {
        return false;
    }
    auto [it, bInserted] = m_map.emplace(pModule->GetModuleNamespace(), pModule.get());
    // On a duplicate the map is unchanged and pModule still owns the newcomer, which is destroyed
    // on return.
    if (!bInserted) {
        return false;
    }
    m_order.push_back(pModule.release());
    return true;
}

CZavoModule* CZavoModuleRegistry::Find(const std::string& strNamespace) const
{
    auto it = m_map.find(strNamespace);
    return it == m_map.end() ? nullptr : it->second;
}

void CZavoModuleRegistry::Clear(const std::function<void(CZavoModule&)>& beforeDestroy)
{
    // Taken out first, so a module's destructor never sees a half-emptied registry.
    std::vector<CZavoModule*> order;
    order.swap(m_order);
    m_map.clear();
    // While the callback and the destructors run, Find already returns null and GetCount is 0.
    for (CZavoModule* pModule : order) {
        if (beforeDestroy) {
            beforeDestroy(*pModule);
        }
        delete pModule;
    }
}
