// Preloaded into a program, fails one of its allocations: the Nth, N being FAIL_ALLOCATION, counted
// over malloc, calloc, realloc and the aligned forms, which operator new goes through, from the
// moment main() is called. Without FAIL_ALLOCATION, none fails. The static initialisers before main
// are not counted: an exception from them can only end the program.
//
// ALLOCATIONS_COUNTED_IN names a file to which the count is written at exit, so that a run without
// a failure tells how many there are to fail. FAILED_ALLOCATION_TRACE names a file that gets the
// stack of the failed one, as addresses and symbols.
//
// It allocates nothing itself: what it forwards to is the C library's own allocator, which also
// frees what it hands out.

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {

/// The number of the allocation that fails; 0 for none.
unsigned long failing = 0;
std::atomic<unsigned long> counted = 0;
/// Allocations are counted once main() is called.
std::atomic<bool> started = false;
const char* countFile = nullptr;
const char* traceFile = nullptr;

unsigned long numberIn(const char* text) {
  unsigned long number = 0;
  for (; text != nullptr && *text >= '0' && *text <= '9'; ++text)
    number = number * 10 + (*text - '0');
  return number;
}

void writeText(int file, const char* text) {
  for (size_t left = std::strlen(text); left > 0;) {
    const ssize_t written = write(file, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

void traceThisAllocation() {
  const int file = open(traceFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return;
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), file);
  close(file);
}

/// Whether this allocation is the one to fail.
bool fails() {
  if (!started.load(std::memory_order_relaxed)) return false;
  const unsigned long number = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  if (number != failing) return false;
  if (traceFile != nullptr) traceThisAllocation();
  errno = ENOMEM;
  return true;
}

__attribute__((constructor)) void readSettings() {
  failing = numberIn(std::getenv("FAIL_ALLOCATION"));
  countFile = std::getenv("ALLOCATIONS_COUNTED_IN");
  traceFile = std::getenv("FAILED_ALLOCATION_TRACE");
  if (traceFile != nullptr) {
    // The first backtrace loads the unwinder, which allocates.
    void* frame[1];
    backtrace(frame, 1);
  }
}

using Main = int (*)(int, char**, char**);
Main programsMain = nullptr;

int countingMain(int count, char** arguments, char** environment) {
  started = true;
  return programsMain(count, arguments, environment);
}

__attribute__((destructor)) void tellCount() {
  if (countFile == nullptr) return;
  const int file = open(countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return;
  char digits[24];
  char* end = digits + sizeof digits;
  *--end = '\0';
  *--end = '\n';
  unsigned long number = counted.load();
  do {
    *--end = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  writeText(file, end);
  close(file);
}

bool isPowerOfTwo(size_t number) { return number != 0 && (number & (number - 1)) == 0; }

}  // namespace

extern "C" {

// The parameters are named as the C library's declarations name them.

/// Calls the program's main() through countingMain().
int __libc_start_main(Main main, int count, char** arguments, void (*init)(), void (*fini)(),
                      void (*loaderFini)(), void* stackEnd) {
  using Start = decltype(&__libc_start_main);
  const auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  programsMain = main;
  return start(countingMain, count, arguments, init, fini, loaderFini, stackEnd);
}

void* malloc(size_t size) { return fails() ? nullptr : __libc_malloc(size); }

void* calloc(size_t nmemb, size_t size) { return fails() ? nullptr : __libc_calloc(nmemb, size); }

// A realloc to no size frees, which the caller takes for done whatever it returns: it never fails.
void* realloc(void* ptr, size_t size) {
  return (size != 0 || ptr == nullptr) && fails() ? nullptr : __libc_realloc(ptr, size);
}

void* memalign(size_t alignment, size_t size) {
  return fails() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** memptr, size_t alignment, size_t size) {
  if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  if (fails()) return ENOMEM;
  void* allocated = __libc_memalign(alignment, size);
  if (allocated == nullptr) return ENOMEM;
  *memptr = allocated;
  return 0;
}

void* valloc(size_t size) { return fails() ? nullptr : __libc_valloc(size); }

void* pvalloc(size_t size) { return fails() ? nullptr : __libc_pvalloc(size); }

}  // extern "C"
