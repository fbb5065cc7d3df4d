/*
 * Turns each trace point into one text line in an append-only file. The first call looks up the
 * file and opens it; the descriptor, or -1, is kept for later calls, so an untraced process
 * returns before a clock or usage figure is read.
 */
#include "platform/process/posix/ScanTrace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// Opened once, to append, so that lines of several processes never overwrite each other.
int TraceFile()
{
    static const int fd = [] {
        const char* psz = std::getenv("ZAVO_SCAN_TRACE");
        return psz != nullptr && *psz != '\0' ? open(psz, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    }();
    return fd;
}

long long Microseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

void ScanTracePoint(const char* pszWhat)
{
    const int fd = TraceFile();
    if (fd < 0) {
        return;
    }
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    char line[256];
    const int n =
        std::snprintf(line, sizeof(line), "scan-trace %lld %d %ld cpu%d %s\t%lld %ld\n", Microseconds(CLOCK_MONOTONIC),
                      static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)), sched_getcpu(), pszWhat,
                      Microseconds(CLOCK_THREAD_CPUTIME_ID), usage.ru_minflt);
    // snprintf returns the length the whole line would need, so a long name can make n exceed the
    // buffer; the cap keeps the write within 255 characters.
    if (n > 0) {
        // One write a line; a failed one only loses the line.
        (void)!write(fd, line, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof(line)) - 1)));
    }
}
