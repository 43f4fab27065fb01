// The program's allocation functions: every form of new and delete is
// malloc and free, and the forms that return null on failure never throw.
//
// The C++ runtime's own null-returning new calls the throwing one and
// catches its std::bad_alloc. Throwing needs memory for the exception: the
// runtime takes it from the heap, and once the heap is spent, from a small
// reserve it allocated at the process's start. A process whose reserve
// could not be allocated there (the heap spent from its first allocation)
// would end in std::terminate at the first allocation the heap refused,
// though every library allocation asks for null on failure and handles it.
// Here such an allocation is a plain null, whatever the reserve holds.
// What throws all the same (a standard container's growth, caught where
// it is used) ends the process there with one line that says why, not by
// an abort.

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <new>

namespace {

// The handler of std::terminate: without an exception in flight, the
// runtime had no memory to throw one.
[[noreturn]] void EndWithoutMemory() {
  if (std::current_exception() != nullptr) std::abort();  // a fault of the code: a core
  static const char kLine[] = "Korvan cannot go on: out of memory\n";
  if (::write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) std::_Exit(1);
  std::_Exit(1);
}

// Set before any other global is made, as those may already allocate.
struct TerminateHandler {
  TerminateHandler() { std::set_terminate(EndWithoutMemory); }
};
__attribute__((init_priority(101))) const TerminateHandler gTerminateHandler;

void* Allocate(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void* AllocateOrThrow(std::size_t bytes) {
  void* block = Allocate(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }

// Every form pairs with malloc: the sized and the null-returning forms too,
// so that a delete never reaches the runtime's own, which a sanitizer's
// allocator would take for a block of another kind.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop
