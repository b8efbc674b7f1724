// Preloaded into a program, makes a shortage of memory or of descriptors: from the Nth call of its
// kind on, counted from the moment main() is called, calls fail for a count or for a time, and then
// succeed again. Without settings, none fails. The static initialisers before main are not counted:
// an exception from them can only end the program.
//
// SHORTAGE_OF is "memory" (the default) or "descriptors". Memory is malloc, calloc, realloc and the
// aligned forms, which operator new goes through; they fail with ENOMEM. Descriptors are the calls
// that make one (sockets, files, pipes, epoll, eventfd, signalfd, timerfd, inotify, dup and
// fcntl's F_DUPFD, accept, fopen and opendir); they fail with EMFILE, as at the limit of open
// files. SHORTAGE_FROM is N; SHORTAGE_COUNT the number of calls that fail, 1 by default, or
// SHORTAGE_MILLISECONDS the time for which every call fails, from the Nth. FAIL_ALLOCATION=N is
// SHORTAGE_FROM=N alone.
//
// SHORTAGE_TOLD_IN names a file that gets "begun T" as the shortage begins and "ended T" as it
// ends, T being CLOCK_MONOTONIC in nanoseconds, a line each. The end of a shortage for a time is
// written as it begins, since nothing may call once it is over. ALLOCATIONS_COUNTED_IN names a file
// to which the counts of both kinds of call are written at exit, "ALLOCATIONS DESCRIPTORS", so that
// a run without a shortage tells how many there are to fail. FAILED_ALLOCATION_TRACE names a file
// that gets the stack of the first call that failed, as addresses and symbols, and that of an
// abort after "aborted at".
//
// It allocates nothing itself and takes no descriptor once main() is called but for the count at
// exit, whatever the thread:
// what it forwards to is the C library's own allocator, which also frees what it hands out, and
// the C library's calls, found before main().

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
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

/// The calls of one kind, and those of them that fail.
struct Shortage {
  /// The number of the first call that fails; 0 for none.
  unsigned long from = 0;
  /// How many fail from there, unless it is for a time.
  unsigned long count = 1;
  /// How long every call fails from there, if not 0.
  long long nanoseconds = 0;
  int error = 0;
  std::atomic<unsigned long> counted = 0;
  /// When the shortage for a time began; 0 before.
  std::atomic<long long> begun = 0;
};

Shortage memory{.error = ENOMEM};
Shortage descriptors{.error = EMFILE};
/// Calls are counted once main() is called.
std::atomic<bool> started = false;
std::atomic<bool> traced = false;
/// The thread that traces the first call that failed allocates as it unwinds, and gets what it
/// asks.
__attribute__((tls_model("initial-exec"))) thread_local bool tracing = false;
const char* countFile = nullptr;
/// Where the stacks of the first failed call and of an abort are written; -1 for nowhere.
int traceIn = -1;
/// Where the shortage's beginning and end are told; -1 for nowhere.
int toldIn = -1;

unsigned long numberIn(const char* text) {
  unsigned long number = 0;
  for (; text != nullptr && *text >= '0' && *text <= '9'; ++text)
    number = number * 10 + (*text - '0');
  return number;
}

/// Writes the number's digits before `end`, and returns where they begin.
char* digitsBefore(char* end, unsigned long long number) {
  do {
    *--end = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  return end;
}

void writeText(int file, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t written = write(file, text, size);
    if (written <= 0) return;
    text += written;
    size -= static_cast<size_t>(written);
  }
}

long long monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

/// Writes "WORD T" as one line in one write, so that threads do not mix their lines.
void tell(const char* word, long long time) {
  if (toldIn < 0) return;
  char line[64];
  char* end = line + sizeof line;
  *--end = '\n';
  char* begin = digitsBefore(end, static_cast<unsigned long long>(time));
  *--begin = ' ';
  const size_t length = std::strlen(word);
  begin -= length;
  std::copy_n(word, length, begin);
  writeText(toldIn, begin, static_cast<size_t>(line + sizeof line - begin));
}

void traceThisCall() {
  if (traceIn < 0 || traced.exchange(true)) return;
  tracing = true;
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), traceIn);
  tracing = false;
}

/// Adds the stack of an abort, such as std::terminate's, to the trace, and aborts.
void traceTheAbort(int signal) {
  tracing = true;
  constexpr char heading[] = "aborted at\n";
  writeText(traceIn, heading, sizeof heading - 1);
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), traceIn);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

/// Whether this call of that kind fails; if so, errno says why.
bool fails(Shortage& kind) {
  if (!started.load(std::memory_order_relaxed) || tracing) return false;
  const unsigned long number = kind.counted.fetch_add(1, std::memory_order_relaxed) + 1;
  if (kind.from == 0 || number < kind.from) return false;
  if (kind.nanoseconds == 0) {
    if (number >= kind.from + kind.count) return false;
    if (number == kind.from) tell("begun", monotonicNanoseconds());
    if (number == kind.from + kind.count - 1) tell("ended", monotonicNanoseconds());
  } else if (number == kind.from) {
    const long long now = monotonicNanoseconds();
    kind.begun = now;
    tell("begun", now);
    tell("ended", now + kind.nanoseconds);
  } else {
    // A call that counted just after the first may come before the first has said when it began.
    const long long begun = kind.begun.load();
    if (begun != 0 && monotonicNanoseconds() >= begun + kind.nanoseconds) return false;
  }
  traceThisCall();
  errno = kind.error;
  return true;
}

/// The C library's function of that name. It is found before main(), as the calls that come later
/// must neither allocate nor fail, or at its first call if that comes earlier, from another
/// library's initialiser.
template <typename Function>
class Next {
 public:
  constexpr explicit Next(const char* name) : name_(name) {}

  Function get() {
    Function found = function_.load(std::memory_order_relaxed);
    if (found == nullptr) {
      found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name_));
      function_.store(found, std::memory_order_relaxed);
    }
    return found;
  }

  template <typename... Arguments>
  auto operator()(Arguments... arguments) {
    return get()(arguments...);
  }

 private:
  const char* name_;
  std::atomic<Function> function_ = nullptr;
};

#define FORWARDED(name) constinit Next<decltype(&::name)> real_##name(#name)

FORWARDED(socket);
FORWARDED(socketpair);
FORWARDED(accept);
FORWARDED(accept4);
FORWARDED(pipe);
FORWARDED(pipe2);
FORWARDED(dup);
FORWARDED(fopen);
FORWARDED(fopen64);
constinit Next<DIR* (*)(const char*)> real_opendir("opendir");
using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);
using Fcntl = int (*)(int, int, ...);
using Make = int (*)(int);
constinit Next<Open> real_open("open");
constinit Next<Open> real_open64("open64");
constinit Next<OpenAt> real_openat("openat");
constinit Next<OpenAt> real_openat64("openat64");
constinit Next<Fcntl> real_fcntl("fcntl");
constinit Next<Fcntl> real_fcntl64("fcntl64");
constinit Next<Make> real_epoll_create("epoll_create");
constinit Next<Make> real_epoll_create1("epoll_create1");
constinit Next<Make> real_inotify_init1("inotify_init1");
constinit Next<int (*)(unsigned, int)> real_eventfd("eventfd");
constinit Next<int (*)(int, const void*, int)> real_signalfd("signalfd");
constinit Next<int (*)(int, int)> real_timerfd_create("timerfd_create");
constinit Next<int (*)()> real_inotify_init("inotify_init");
constinit Next<int (*)(const char*, unsigned)> real_memfd_create("memfd_create");

void findTheCLibrarys() {
  real_socket.get(), real_socketpair.get(), real_accept.get(), real_accept4.get();
  real_pipe.get(), real_pipe2.get(), real_dup.get(), real_fopen.get(), real_fopen64.get();
  real_opendir.get(), real_open.get(), real_open64.get(), real_openat.get();
  real_openat64.get(), real_fcntl.get(), real_fcntl64.get(), real_epoll_create.get();
  real_epoll_create1.get(), real_inotify_init1.get(), real_eventfd.get(), real_signalfd.get();
  real_timerfd_create.get(), real_inotify_init.get(), real_memfd_create.get();
}

/// Whether open's flags take a mode.
bool takesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

/// Whether an fcntl command makes a descriptor.
bool duplicates(int command) { return command == F_DUPFD || command == F_DUPFD_CLOEXEC; }

void readShortage(Shortage& kind) {
  kind.from = numberIn(std::getenv("SHORTAGE_FROM"));
  if (const char* count = std::getenv("SHORTAGE_COUNT")) kind.count = numberIn(count);
  if (const char* time = std::getenv("SHORTAGE_MILLISECONDS"))
    kind.nanoseconds = static_cast<long long>(numberIn(time)) * 1'000'000 + 1;
}

/// Opens a file to be written from its start, with the system call itself; -1 for none.
int openForWriting(const char* path) {
  if (path == nullptr) return -1;
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path,
                                  O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644));
}

__attribute__((constructor)) void readSettings() {
  findTheCLibrarys();
  const char* of = std::getenv("SHORTAGE_OF");
  readShortage(of != nullptr && std::strcmp(of, "descriptors") == 0 ? descriptors : memory);
  if (const char* one = std::getenv("FAIL_ALLOCATION")) {
    memory.from = numberIn(one);
    memory.count = 1;
  }
  countFile = std::getenv("ALLOCATIONS_COUNTED_IN");
  // Both are opened now, so that no descriptor is taken once main() is called.
  toldIn = openForWriting(std::getenv("SHORTAGE_TOLD_IN"));
  traceIn = openForWriting(std::getenv("FAILED_ALLOCATION_TRACE"));
  if (traceIn >= 0) {
    // The first backtrace loads the unwinder, which allocates.
    void* frame[1];
    backtrace(frame, 1);
    std::signal(SIGABRT, traceTheAbort);
  }
}

using Main = int (*)(int, char**, char**);
Main programsMain = nullptr;

int countingMain(int count, char** arguments, char** environment) {
  started = true;
  return programsMain(count, arguments, environment);
}

__attribute__((destructor)) void tellCount() {
  const int file = openForWriting(countFile);
  if (file < 0) return;
  char line[48];
  char* end = line + sizeof line;
  *--end = '\n';
  char* begin = digitsBefore(end, descriptors.counted.load());
  *--begin = ' ';
  begin = digitsBefore(begin, memory.counted.load());
  writeText(file, begin, static_cast<size_t>(line + sizeof line - begin));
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

void* malloc(size_t size) { return fails(memory) ? nullptr : __libc_malloc(size); }

void* calloc(size_t nmemb, size_t size) {
  return fails(memory) ? nullptr : __libc_calloc(nmemb, size);
}

// A realloc to no size frees, which the caller takes for done whatever it returns: it never fails.
void* realloc(void* ptr, size_t size) {
  return (size != 0 || ptr == nullptr) && fails(memory) ? nullptr : __libc_realloc(ptr, size);
}

void* memalign(size_t alignment, size_t size) {
  return fails(memory) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** memptr, size_t alignment, size_t size) {
  if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  if (fails(memory)) return ENOMEM;
  void* allocated = __libc_memalign(alignment, size);
  if (allocated == nullptr) return ENOMEM;
  *memptr = allocated;
  return 0;
}

void* valloc(size_t size) { return fails(memory) ? nullptr : __libc_valloc(size); }

void* pvalloc(size_t size) { return fails(memory) ? nullptr : __libc_pvalloc(size); }

int socket(int domain, int type, int protocol) {
  return fails(descriptors) ? -1 : real_socket(domain, type, protocol);
}

int socketpair(int domain, int type, int protocol, int fds[2]) {
  return fails(descriptors) ? -1 : real_socketpair(domain, type, protocol, fds);
}

int accept(int fd, sockaddr* addr, socklen_t* addr_len) {
  return fails(descriptors) ? -1 : real_accept(fd, addr, addr_len);
}

int accept4(int fd, sockaddr* addr, socklen_t* addr_len, int flags) {
  return fails(descriptors) ? -1 : real_accept4(fd, addr, addr_len, flags);
}

int pipe(int pipedes[2]) { return fails(descriptors) ? -1 : real_pipe(pipedes); }

int pipe2(int pipedes[2], int flags) {
  return fails(descriptors) ? -1 : real_pipe2(pipedes, flags);
}

int dup(int fd) { return fails(descriptors) ? -1 : real_dup(fd); }

FILE* fopen(const char* filename, const char* modes) {
  return fails(descriptors) ? nullptr : real_fopen(filename, modes);
}

FILE* fopen64(const char* filename, const char* modes) {
  return fails(descriptors) ? nullptr : real_fopen64(filename, modes);
}

DIR* opendir(const char* name) { return fails(descriptors) ? nullptr : real_opendir(name); }

int epoll_create(int size) { return fails(descriptors) ? -1 : real_epoll_create(size); }

int epoll_create1(int flags) { return fails(descriptors) ? -1 : real_epoll_create1(flags); }

int eventfd(unsigned count, int flags) {
  return fails(descriptors) ? -1 : real_eventfd(count, flags);
}

// A signalfd given a descriptor changes that one's signals, and makes none.
int signalfd(int fd, const void* mask, int flags) {
  return fd == -1 && fails(descriptors) ? -1 : real_signalfd(fd, mask, flags);
}

int timerfd_create(int clock_id, int flags) {
  return fails(descriptors) ? -1 : real_timerfd_create(clock_id, flags);
}

int inotify_init() { return fails(descriptors) ? -1 : real_inotify_init(); }

int inotify_init1(int flags) { return fails(descriptors) ? -1 : real_inotify_init1(flags); }

int memfd_create(const char* name, unsigned flags) {
  return fails(descriptors) ? -1 : real_memfd_create(name, flags);
}

// The forms with a variable argument take it as the C library does: a mode where the flags need
// one, and a long otherwise, which holds whatever the command takes.

#define OPEN_FORWARD(name, forward, ...)      \
  int name(__VA_ARGS__, int oflag, ...) {     \
    mode_t mode = 0;                          \
    if (takesMode(oflag)) {                   \
      va_list arguments;                      \
      va_start(arguments, oflag);             \
      mode = va_arg(arguments, mode_t);       \
      va_end(arguments);                      \
    }                                         \
    return fails(descriptors) ? -1 : forward; \
  }

OPEN_FORWARD(open, real_open(file, oflag, mode), const char* file)
OPEN_FORWARD(open64, real_open64(file, oflag, mode), const char* file)
OPEN_FORWARD(openat, real_openat(fd, file, oflag, mode), int fd, const char* file)
OPEN_FORWARD(openat64, real_openat64(fd, file, oflag, mode), int fd, const char* file)

// What the fortified headers call in place of open when the flags are known to need no mode.
int __open_2(const char* file, int oflag) { return open(file, oflag); }
int __open64_2(const char* file, int oflag) { return open64(file, oflag); }
int __openat_2(int fd, const char* file, int oflag) { return openat(fd, file, oflag); }
int __openat64_2(int fd, const char* file, int oflag) { return openat64(fd, file, oflag); }

#define FCNTL_FORWARD(name, forward)                                                \
  int name(int fd, int cmd, ...) {                                                  \
    va_list arguments;                                                              \
    va_start(arguments, cmd);                                                       \
    const long argument = va_arg(arguments, long);                                  \
    va_end(arguments);                                                              \
    return duplicates(cmd) && fails(descriptors) ? -1 : forward(fd, cmd, argument); \
  }

FCNTL_FORWARD(fcntl, real_fcntl)
FCNTL_FORWARD(fcntl64, real_fcntl64)

}  // extern "C"
