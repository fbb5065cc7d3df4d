#pragma once
// Keeps the calling thread, and the threads and processes it starts from now on, on the CPU it
// runs on. For work that hands data back and forth between two threads many times (a SANE
// driver's reader thread and the thread that reads from it through a pipe): on one CPU each hand-
// over is a switch, across two a wake-up of the other CPU, which costs many times more (most of
// all in a virtual machine). Linux only; it depends on nothing else of the program.

// False when the system refuses; the thread then runs wherever the system puts it.
bool KeepThreadOnItsCpu();
