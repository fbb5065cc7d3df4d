#pragma once
// A request from outside to end as a confirmed Exit does, without asking: on Windows the named
// event "Zavo-Exit" of the user's logon session, which the installer sets before it replaces or
// removes the program's files. Linux's package tools send SIGTERM instead (Signals.h), so there
// it installs nothing. The handler runs on a thread of its own, once per request.
#include <functional>

inline constexpr const char* kExitRequestEventName = "Zavo-Exit";

bool InstallExitRequestHandler(std::function<void()> onRequest);
