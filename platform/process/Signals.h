#pragma once
// SIGTERM, SIGINT and SIGHUP: the handler runs on a thread of its own (never in signal
// context), once per signal received.
#include <functional>

bool InstallTerminationHandler(std::function<void()> onTerminate);
