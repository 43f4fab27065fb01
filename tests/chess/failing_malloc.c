/* A failing allocator for end-to-end tests, preloaded (LD_PRELOAD) into the
 * korvan program: it takes the place of the C library's allocation calls,
 * counts every call that asks for memory, on any thread, and refuses some of
 * them, so that a test can fail each allocation of a whole session in turn,
 * the C library's and the C++ runtime's own included, or fail them in runs,
 * as memory that comes and goes or is gone for good.
 *
 *   KORVAN_FAIL_ALLOCATION=n      the nth call (from 1) is the first refused
 *                                 (null, errno ENOMEM); 0 or unset: none.
 *   KORVAN_FAIL_FROM=n            the same, with every later call refused
 *                                 too (KORVAN_FAIL_COUNT=all).
 *   KORVAN_FAIL_COUNT=r           r calls in a row are refused from there
 *                                 (default 1); "all" (or 0): every call
 *                                 from there.
 *   KORVAN_FAIL_EVERY=k           the run of r repeats every k calls: calls
 *                                 n, n+k, n+2k, ... start one (0 or unset:
 *                                 one run only).
 *   KORVAN_ALLOCATION_COUNT_FILE  at exit, the number of calls counted is
 *                                 written to this file, in decimal.
 *
 * Every call is forwarded to the C library's own entry points (__libc_malloc
 * and its kin), not looked up with dlsym, which itself allocates. free is left
 * alone: the blocks are the C library's. A realloc to size 0 frees its block
 * and is not counted; a realloc of a null pointer is a malloc and is.
 *
 * Calls made before the environment can be read (by the loader, before the C
 * library is set up) are counted but never refused. */

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);

static uint64_t calls;        /* atomic: calls counted so far */
/* The calls refused: from fail_at (0: none) on, fail_count in a row (0:
 * every one), repeated every fail_every calls (0: once). Written before
 * settings_read is set, read after. */
static uint64_t fail_at;
static uint64_t fail_count;
static uint64_t fail_every;
static int settings_read;     /* atomic: the settings above have been read */

/* The value of an environment variable, read without the C library's
 * getenv (which is safe here too, but the environment may not be set up yet:
 * then null). */
static const char* Setting(const char* name) {
  char** entry = __atomic_load_n(&environ, __ATOMIC_ACQUIRE);
  if (entry == NULL) return NULL;
  const size_t length = strlen(name);
  for (; *entry != NULL; ++entry) {
    if (strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
  }
  return NULL;
}

static uint64_t Decimal(const char* text) {
  uint64_t value = 0;
  if (text == NULL) return 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (uint64_t)(*text - '0');
  return value;
}

/* Reads the settings. Racing threads read the same texts and store the same
 * values. */
static void ReadSettings(void) {
  uint64_t at = Decimal(Setting("KORVAN_FAIL_ALLOCATION"));
  const char* count = Setting("KORVAN_FAIL_COUNT");
  uint64_t in_a_row = count == NULL || *count == '\0' ? 1 : Decimal(count);
  if (count != NULL && strcmp(count, "all") == 0) in_a_row = 0;
  const uint64_t from = Decimal(Setting("KORVAN_FAIL_FROM"));
  if (from > 0) {
    at = from;
    in_a_row = 0;
  }
  __atomic_store_n(&fail_at, at, __ATOMIC_RELAXED);
  __atomic_store_n(&fail_count, in_a_row, __ATOMIC_RELAXED);
  __atomic_store_n(&fail_every, Decimal(Setting("KORVAN_FAIL_EVERY")), __ATOMIC_RELAXED);
  __atomic_store_n(&settings_read, 1, __ATOMIC_RELEASE);
}

/* Counts one call; true when it is one to refuse. */
static int Refuse(void) {
  const uint64_t call = __atomic_add_fetch(&calls, 1, __ATOMIC_RELAXED);
  if (!__atomic_load_n(&settings_read, __ATOMIC_ACQUIRE)) {
    if (__atomic_load_n(&environ, __ATOMIC_ACQUIRE) == NULL) return 0;
    ReadSettings();
  }
  const uint64_t at = __atomic_load_n(&fail_at, __ATOMIC_RELAXED);
  if (at == 0 || call < at) return 0;
  const uint64_t count = __atomic_load_n(&fail_count, __ATOMIC_RELAXED);
  const uint64_t every = __atomic_load_n(&fail_every, __ATOMIC_RELAXED);
  const uint64_t into_run = every == 0 ? call - at : (call - at) % every;
  if (count != 0 && into_run >= count) return 0;
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t size) { return Refuse() ? NULL : __libc_malloc(size); }

void* calloc(size_t count, size_t size) { return Refuse() ? NULL : __libc_calloc(count, size); }

void* realloc(void* block, size_t size) {
  if (block != NULL && size == 0) return __libc_realloc(block, size);
  return Refuse() ? NULL : __libc_realloc(block, size);
}

void* reallocarray(void* block, size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(block, bytes);
}

void* memalign(size_t alignment, size_t size) {
  return Refuse() ? NULL : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) {
    return EINVAL;
  }
  const int saved = errno;
  void* block = memalign(alignment, size);
  if (block == NULL) {
    errno = saved;
    return ENOMEM;
  }
  *out = block;
  return 0;
}

void* valloc(size_t size) { return Refuse() ? NULL : __libc_valloc(size); }

void* pvalloc(size_t size) { return Refuse() ? NULL : __libc_pvalloc(size); }

/* Runs at exit, after main's return or exit(): writes the count with plain
 * system calls, which need no memory. */
__attribute__((destructor)) static void ReportCount(void) {
  const char* path = Setting("KORVAN_ALLOCATION_COUNT_FILE");
  if (path == NULL || *path == '\0') return;
  char digits[24];
  size_t at = sizeof digits;
  uint64_t value = __atomic_load_n(&calls, __ATOMIC_RELAXED);
  digits[--at] = '\n';
  do {
    digits[--at] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t ignored = write(fd, digits + at, sizeof digits - at);
  (void)ignored;
  close(fd);
}
