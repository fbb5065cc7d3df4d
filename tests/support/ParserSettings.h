#pragma once
// Request parser settings as a hostile client would find them: Basic and NTLM both allowed, with
// NTLM credentials held for the object's life. Used by the parser's tests and fuzz targets.
#include "http/RequestParser.h"
#include "platform/Security.h"

struct CAllowingParserSettings : CHttpParserSettings {
    CAllowingParserSettings()
    {
        m_bAllowBasic = TRUE;
        m_bAllowNTLM = TRUE;
        AcquireCredentialsHandle("NTLM", m_hNTLMCredentials);
    }
    ~CAllowingParserSettings() { FreeCredentialsHandle(m_hNTLMCredentials); }
    CAllowingParserSettings(const CAllowingParserSettings&) = delete;
    CAllowingParserSettings& operator=(const CAllowingParserSettings&) = delete;
};
