#pragma once
// The system's connection handler: the HTTP server's handler with the gateway's behaviour —
// screening of every request, the client token check, command dispatch, the API answers with
// their cross-origin lines and the access-log line.
#include "http/HttpClient.h"

#include <string>

class CZavoHttpClient : public CHttpClient {
public:
    CZavoHttpClient() = default;
    ~CZavoHttpClient() override;

    int ReturnErrorMessage(int nStatus, const std::string& strViolation) override;
    // One Common Log Format line for the answer just sent, as an information entry.
    void WriteAccessLogEntry(int nStatus, int nBodyLength) override;

    void ProcessZavo_Response() override;
    void ProcessZavo_SendResponse(const std::string& strBody, int nStatus) override;
    bool ValidationLevel1() override;
    bool ValidationLevel2() override;
    bool ValidateClientAuthToken() override;
    void ProcessZavo_Command() override;
};
