/* Preloaded into wrk. Counts wrk's completed TLS handshakes and how many of them resumed a
 * session, and with ZAVO_BENCH_RESUME=0 makes every connection start without the previous
 * session, so each request costs a full handshake. It also counts TLS 1.3 handshakes, so a
 * comparison of two servers shows that both spoke the same protocol. (wrk keeps one SSL object per connection and
 * calls SSL_clear between connections, which keeps the session for reuse.) The counts are
 * written at exit to the file named by ZAVO_BENCH_TLS_STATS. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <stdlib.h>

static unsigned long g_handshakes;
static unsigned long g_resumed;
static unsigned long g_tls13;

int SSL_connect(SSL* ssl)
{
    static int (*real_connect)(SSL*) = 0;
    if (real_connect == 0) {
        real_connect = (int (*)(SSL*))dlsym(RTLD_NEXT, "SSL_connect");
    }
    const char* resume = getenv("ZAVO_BENCH_RESUME");
    /* Only before the first handshake step: a connect resumed after EAGAIN keeps its state. */
    if (resume != 0 && resume[0] == '0' && SSL_in_before(ssl)) {
        SSL_set_session(ssl, 0);
    }
    int r = real_connect(ssl);
    if (r == 1) {
        __atomic_add_fetch(&g_handshakes, 1, __ATOMIC_RELAXED);
        if (SSL_session_reused(ssl)) {
            __atomic_add_fetch(&g_resumed, 1, __ATOMIC_RELAXED);
        }
        if (SSL_version(ssl) == TLS1_3_VERSION) {
            __atomic_add_fetch(&g_tls13, 1, __ATOMIC_RELAXED);
        }
    }
    return r;
}

__attribute__((destructor)) static void WriteStats(void)
{
    const char* path = getenv("ZAVO_BENCH_TLS_STATS");
    if (path == 0) return;
    FILE* f = fopen(path, "w");
    if (f == 0) return;
    fprintf(f, "handshakes=%lu resumed=%lu tls13=%lu\n", g_handshakes, g_resumed, g_tls13);
    fclose(f);
}
