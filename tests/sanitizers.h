// Whether the test program was built with a sanitizer, for tests that the
// sanitizers' runtimes change: they run the code several times slower,
// replace the allocator and reserve terabytes of address space for their
// shadow memory.

#ifndef KORVAN_TESTS_SANITIZERS_H_
#define KORVAN_TESTS_SANITIZERS_H_

// GCC names the sanitizers by macros, clang by __has_feature.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Built with AddressSanitizer or ThreadSanitizer.
constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

#endif  // KORVAN_TESTS_SANITIZERS_H_
