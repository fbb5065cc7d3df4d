#pragma once

// A sanitizer build runs several times slower, and the test command runs it beside other suites.
// Bounds that show a wait did not happen (a listing answered before the stuck device's watchdog)
// are stretched there, so that they still tell a wait from a slow build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAVO_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZAVO_TEST_SANITIZED 1
#endif
#endif

namespace testsupport {
#ifdef ZAVO_TEST_SANITIZED
inline constexpr int kSanitizerTimeScale = 3;
#else
inline constexpr int kSanitizerTimeScale = 1;
#endif
}  // namespace testsupport
