// The zavo executable: the application object runs on the main thread.
#include "app/ZavoApp.h"

#include "platform/Process.h"

int main(int argc, char** argv)
{
    SetCommandLine(argc, argv);
    return RunZavo(argc, argv);
}
