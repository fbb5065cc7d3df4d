// The zavo executable. The single-instance guard and the application object are made at static
// initialisation, before main runs, and live until the process ends.
#include "app/SingleInstanceGuard.h"
#include "app/ZavoApp.h"

#include "platform/process/Process.h"

CSingleInstanceGuard* g_pInstanceGuard = new CSingleInstanceGuard();
static CZavoApp theApp;

int main(int argc, char** argv)
{
    SetCommandLine(argc, argv);
    return RunZavo(theApp, argc, argv);
}
