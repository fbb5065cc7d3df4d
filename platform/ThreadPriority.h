#pragma once
// Gives the calling thread a priority value of CThread's (the values are the Windows ones).
// Linux records the value in CThread and applies nothing; Windows applies it.
void ApplyThreadPriority(int nPriority);
