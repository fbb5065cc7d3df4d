/*
 * Starts a server's settings with one "/" directory entry, and frees the entries it owns and wipes
 * the logon password when the settings go.
 */
#include "http/HttpServerSetting.h"

#include "http/HttpClient.h"
#include "http/HttpDirectory.h"
#include "platform/SecureWipe.h"

CHttpServerSetting::CHttpServerSetting() : m_pClientClass(RuntimeClassOf<CHttpClient, CThreadPoolClient>())
{
    // The root entry a configuration would start from; RunWebServer removes it.
    CHttpDirectory* pRoot = new CHttpDirectory();
    pRoot->m_strAlias = "/";
    m_VirtualDirs.push_back(pRoot);
}

CHttpServerSetting::~CHttpServerSetting()
{
    FreeVirtualDirs();
    SecureWipe(m_strLogonPassword);
}

void CHttpServerSetting::FreeVirtualDirs()
{
    // The vector holds plain owning pointers, so each entry is deleted by hand; clearing
    // afterwards leaves a second call nothing to free.
    for (CHttpDirectory* pDir : m_VirtualDirs) {
        delete pDir;
    }
    m_VirtualDirs.clear();
}

void CHttpServerSetting::SetBindAddress(const std::string& strAddress)
{
    m_strLocalAddress = strAddress;
    m_bUseLocalAddress = strAddress.empty() ? FALSE : TRUE;
}
