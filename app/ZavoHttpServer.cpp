#include "app/ZavoHttpServer.h"

#include "platform/ActionLog.h"

CZavoHttpServer::~CZavoHttpServer()
{
    // Stopped here, while OnError still reaches the action log.
    Stop();
}

void CZavoHttpServer::OnError(const std::string& strError)
{
    LogError(strError);
}
