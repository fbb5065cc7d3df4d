#pragma once
// The console a program's words go to. On Windows zavo.exe is a windowed program, which the
// system starts without a console: started from one, it joins that console for what it prints
// (help, version, a headless run). On Linux the standard streams are already the terminal's.

// Joins the parent process's console when there is one, and points the standard streams that
// have nowhere to go at it; streams the parent redirected (pipes, files) keep their target.
// False when there is no console to join (and always on Linux, where there is nothing to do).
bool AttachParentConsole();
