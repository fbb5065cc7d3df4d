#pragma once
// The program's server: its errors go to the action log.
#include "http/HttpServer.h"

class CZavoHttpServer : public CHttpServer {
public:
    ~CZavoHttpServer() override;
    void OnError(const std::string& strError) override;
};
