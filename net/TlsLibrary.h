#pragma once
// OpenSSL's process-wide and per-thread state, and its error queue as texts. With
// SSLServerContext.h, SSLConnection.h and ClientIO.h this is the whole TLS layer: nothing above
// net/ includes an OpenSSL header.
#include "platform/CriticalSection.h"

#include <string>
#include <vector>

// One lock per lock that OpenSSL asks for, behind SSLLockingCallback; from StartTlsLibrary until
// CleanUpTlsLibrary.
extern CCriticalSection* g_pSSLLocks;
void SSLLockingCallback(int nMode, int nIndex, const char* pszFile, int nLine);

// Loads the error strings, initialises the library, creates g_pSSLLocks (once) and installs the
// locking callback. False when the lock array cannot be allocated.
bool StartTlsLibrary();
// The library's clean-up at exit (error strings, the calling thread's error state, cipher and
// digest tables, extra data), then frees g_pSSLLocks. Only after every TLS user has ended.
void CleanUpTlsLibrary();
// Frees the calling thread's OpenSSL state; a thread that used TLS calls it before it ends.
void ReleaseTlsThreadState();

// Every entry of the calling thread's error queue, oldest first, in OpenSSL's words; the queue is
// empty afterwards.
std::vector<std::string> TakeTlsErrors();
// Empties the calling thread's error queue.
void ClearTlsErrors();

// The generator's default seed file; false when OpenSSL names none.
bool GetDefaultRandomFile(std::string& strFile);
// Feeds the whole file to the generator. A missing file is no failure: the generator seeds itself
// from the system.
void LoadRandomFile(const std::string& strFile);
bool IsRandomSeeded();
