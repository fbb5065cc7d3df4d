#pragma once
// Command dispatch: the "namespace" and "command" parameters name a module of the registry
// and one of its commands.
#include "http/HttpRequest.h"

#include <string>

class CClientPresence;
class CZavoModuleRegistry;

// The response text for the parameters: the module's answer or one of the four error codes.
// strTrace receives the trace entry to log for an error code (empty otherwise). A null
// registry finds no module. The module may ask pClient whether the request's client is still
// there (null: a client that always is).
std::string DispatchCommand(const CStringMap& mapParams, const CZavoModuleRegistry* pRegistry, std::string& strTrace,
                            CClientPresence* pClient = nullptr);
