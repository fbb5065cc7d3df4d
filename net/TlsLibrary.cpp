/*
 * Brings OpenSSL up and down for the process and turns its per-thread error queue into strings.
 * StartTlsLibrary comes before other TLS use and CleanUpTlsLibrary after the last, since the lock
 * array behind the callback lives between them. The error functions see the calling thread's queue
 * alone, so they must run on the thread whose call failed.
 */
#include "net/TlsLibrary.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <new>

CCriticalSection* g_pSSLLocks = nullptr;

void SSLLockingCallback(int nMode, int nIndex, const char* pszFile, int nLine)
{
    (void)pszFile;
    (void)nLine;
    if (nMode & CRYPTO_LOCK) {
        g_pSSLLocks[nIndex].Lock();
    } else {
        g_pSSLLocks[nIndex].Unlock();
    }
}

bool StartTlsLibrary()
{
    // OpenSSL 3 locks for itself; the array and the callback keep their place at no cost.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // A repeated call keeps the existing array, whose locks may be held.
    if (g_pSSLLocks == nullptr) {
        const int nLocks = CRYPTO_num_locks();
        g_pSSLLocks = new (std::nothrow) CCriticalSection[nLocks > 0 ? nLocks : 1];
        if (g_pSSLLocks == nullptr) {
            return false;
        }
    }
    CRYPTO_set_locking_callback(SSLLockingCallback);
    return true;
}

void CleanUpTlsLibrary()
{
    // The documented order; OpenSSL 3 does most of it by itself at exit.
    ERR_free_strings();
    OPENSSL_thread_stop();  // the calling thread's error state (what thread id 0 meant)
    EVP_cleanup();
    CRYPTO_cleanup_all_ex_data();
    delete[] g_pSSLLocks;
    g_pSSLLocks = nullptr;
}

void ReleaseTlsThreadState()
{
    OPENSSL_thread_stop();
}

std::vector<std::string> TakeTlsErrors()
{
    std::vector<std::string> texts;
    char buffer[1024];
    unsigned long nError;
    // ERR_get_error removes the entry it returns, so 0 means the queue is empty.
    while ((nError = ERR_get_error()) != 0) {
        ERR_error_string_n(nError, buffer, sizeof(buffer));
        texts.emplace_back(buffer);
    }
    return texts;
}

void ClearTlsErrors()
{
    ERR_clear_error();
}

bool GetDefaultRandomFile(std::string& strFile)
{
    char buffer[1024];
    if (RAND_file_name(buffer, sizeof(buffer)) == nullptr) {
        return false;
    }
    strFile = buffer;
    return true;
}

void LoadRandomFile(const std::string& strFile)
{
    RAND_load_file(strFile.c_str(), -1);
    // A missing file leaves an error entry that a later TakeTlsErrors on this thread would report
    // against some other call.
    ERR_clear_error();
}

bool IsRandomSeeded()
{
    return RAND_status() == 1;
}
