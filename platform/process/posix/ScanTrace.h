#pragma once
// Timestamps along a SANE page's way through the helper and the manager, for finding where its
// time goes: with ZAVO_SCAN_TRACE naming a file, each point appends one line to it (monotonic
// microseconds, process, thread, CPU, name, the thread's CPU time in microseconds and its page
// faults), so the helper's lines and the manager's line up. Unset, a point tests one number.
// Linux only; it depends on nothing else of the program.
void ScanTracePoint(const char* pszWhat);
