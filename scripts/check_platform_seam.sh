#!/usr/bin/env bash
# Fails when a file outside platform/linux/, sim/, bench/ and tests/ includes a POSIX or
# glibc header, calls a POSIX-only function or uses a compiler extension that the Windows
# compiler lacks (__int128), or when a file outside platform/ chooses by operating system
# in the preprocessor: every other file must compile for Windows as it stands and reach
# the system through the platform headers (platform/*.h).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.cc' '*.hpp' '*.c' |
  grep -Ev '^(platform/linux|sim|bench|tests)/' || true)
[ ${#files[@]} -eq 0 ] && { echo "platform seam: no files"; exit 0; }

# Headers of POSIX, glibc and the GCC run-time's ABI.
headers='unistd|fcntl|dlfcn|pthread|poll|signal|dirent|termios|spawn|pwd|grp|execinfo|sched|semaphore'
headers+='|syslog|netdb|mqueue|aio|utime|libgen|glob|fnmatch|wordexp|link|ucontext|ifaddrs|strings|malloc'
headers+='|features|cxxabi|sys/[\w/]+|arpa/\w+|netinet/\w+|linux/[\w/]+|asm/\w+|gnu/\w+|bits/\w+'
# Names that are also common member names (close, read, open...): only the global call
# ::name( counts. The others are POSIX-only names: any call that is not a member call
# (x.name( x->name( X::name() counts.
global_only='open|openat|creat|read|write|pread|pwrite|close|kill|pipe|poll|select|sleep|dup|stat|lstat'
global_only+='|fstat|access|unlink|rmdir|mkdir|chdir|lseek|fsync|truncate|ftruncate|readlink|symlink|chmod'
global_only+='|chown|umask|alarm|pause|ioctl|signal|raise|exit'
posix_only='fork|vfork|execv|execve|execvp|execvpe|execl|execlp|execle|fexecve|waitpid|wait3|wait4|pipe2'
posix_only+='|dup2|dup3|dlopen|dlsym|dlclose|dlerror|mmap|munmap|mprotect|mlock|munlock|mlockall|msync|madvise'
posix_only+='|getpid|getppid|getpgid|setpgid|setsid|getuid|geteuid|getgid|getegid|sysconf|pathconf|fcntl'
posix_only+='|prctl|sigaction|sigprocmask|pthread_sigmask|sigemptyset|sigaddset|posix_spawn|posix_spawnp'
posix_only+='|pthread_create|pthread_join|pthread_kill|pthread_self|usleep|nanosleep|clock_gettime|setrlimit'
posix_only+='|getrlimit|backtrace|backtrace_symbols|statvfs|sysinfo|getpwuid|getpwnam|opendir|readdir'
posix_only+='|closedir|isatty|socketpair|eventfd|epoll_create1|epoll_wait|inotify_init1|timerfd_create'
posix_only+='|memfd_create|shm_open|sem_open|mkstemp|mkdtemp|realpath|setenv|unsetenv'
posix_only+='|popen|pclose|strerror_r|posix_memalign|posix_fadvise|posix_fallocate|_exit|fdopen|fileno'
posix_only+='|mkfifo|gettimeofday|getrusage|sigwait|sigsuspend|signalfd'
# Tests of the operating system in the preprocessor: only platform/ may choose by system.
os_macros='__linux__|__linux|__unix__|__unix|_WIN32|_WIN64|__APPLE__|Q_OS_\w+'

found="$(SEAM_HEADERS="$headers" SEAM_GLOBAL="$global_only" SEAM_POSIX="$posix_only" SEAM_OS="$os_macros" perl -ne '
  BEGIN {
    $inc = qr/^\s*#\s*include\s*[<"](?:$ENV{SEAM_HEADERS})\.h[>"]/;
    $glob = qr/(?<![\w.>:])::(?:$ENV{SEAM_GLOBAL})\s*\(/;
    $posix = qr/(?<![\w.>:])(?:::)?\b(?:$ENV{SEAM_POSIX})\s*\(/;
    $os_if = qr/^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b(?:$ENV{SEAM_OS})\b/;
    $ext = qr/\b__int128\b/;
  }
  my $code = $_;
  $code =~ s{//.*$}{};
  my $os = $ARGV !~ m{^platform/} && $code =~ $os_if;
  if ($code =~ $inc || $code =~ $glob || $code =~ $posix || $os || $code =~ $ext) { print "$ARGV:$.: $_"; }
  close ARGV if eof;
' "${files[@]}")"
if [ -n "$found" ]; then
  echo "POSIX, glibc, __int128 or a test of the system outside the platform layer (go through platform/*.h):"
  printf '%s\n' "$found" | sed 's/^/  /'
  exit 1
fi
echo "platform seam: ${#files[@]} files reach the system only through platform/*.h"
