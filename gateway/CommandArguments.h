#pragma once
// A command's arguments: the request's form parameters other than "namespace" and "command",
// handed to the module as ExecuteCommand's argument text in form encoding ("name=value&...", in
// name order, each as the request carried it), and read back by the module into decoded names
// and values. A request with no other parameters gives the empty text.
#include "http/HttpRequest.h"

#include <map>
#include <string>

std::string JoinCommandArguments(const CStringMap& mapParams);
// Names and values with percent and plus decoding undone; a later name replaces an earlier one.
std::map<std::string, std::string> ParseCommandArguments(const std::string& strArguments);
