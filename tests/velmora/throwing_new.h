// For the tests of failed allocations: the program's operator new asks the
// meter installed on the calling thread, as the libraries' own allocations
// do, so that a test which has the meter refuse its nth allocation
// (clsMeter::FailAllocation) reaches the standard containers too. A
// refused one throws std::bad_alloc as an address space at its end would.
// Without an installed meter, and for every allocation a test does not
// refuse, it is malloc.
//
// Include it in exactly one source file of a test program.

#ifndef TESTS_VELMORA_THROWING_NEW_H_
#define TESTS_VELMORA_THROWING_NEW_H_

#include <cstdlib>
#include <new>

#include "dovrbase/meter.h"

void* operator new(std::size_t bytes) {
  void* p = dovrbase::AllocationAllowed() ? std::malloc(bytes == 0 ? 1 : bytes) : nullptr;
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
// The nothrow forms are replaced too, so that every form pairs with the
// deletes below, whichever library makes the call.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return operator new(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return operator new(bytes, std::nothrow);
}
// GCC takes free beside a replaced operator new for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#endif  // TESTS_VELMORA_THROWING_NEW_H_
