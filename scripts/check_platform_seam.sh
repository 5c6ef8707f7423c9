#!/usr/bin/env bash
# Fails when a file outside platform/linux/, sim/, bench/ and tests/ includes a POSIX or
# glibc header, calls a POSIX-only function or uses a compiler extension that the Windows
# compiler lacks (__int128 and its __int128_t, __uint128_t), or when a file outside
# platform/ chooses by operating system in the preprocessor: every other file must compile
# for Windows as it stands and reach the system through the platform headers (platform/*.h).
# Comments do not count.
# It also fails when a test engine (the files a folder's CMakeLists.txt gives to
# vesk_engine_files, and their headers: the vesk_test_engines target, engines without
# widgets) includes a widget, Qt Gui or the widget kit: <QtWidgets/...>, <QtGui/...> or
# "kit/...". The target's include path lacks the Widgets and Gui folders, but the Qt root
# folder and the source root on it would let these forms through.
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

# The test engines: what each folder's CMakeLists.txt passes to vesk_engine_files (through
# a variable it sets or as they are), with the header of each that exists.
mapfile -t cmake_lists < <(git ls-files --cached --others --exclude-standard -- 'CMakeLists.txt' '*/CMakeLists.txt')
engines="$(perl -0777 -ne '
  (my $dir = $ARGV) =~ s{/?CMakeLists\.txt$}{};
  my $prefix = $dir eq "" ? "" : "$dir/";
  s/#[^\n]*//g;
  my %var;
  $var{$1} = $2 while /\bset\(\s*(\w+)\s+([^)]*)\)/g;
  while (/\bvesk_engine_files\(([^)]*)\)/g) {
    (my $args = $1) =~ s/\$\{(\w+)\}/$var{$1} \/\/ ""/ge;
    for my $f (split " ", $args) {
      print "$prefix$f\n";
      (my $h = $f) =~ s/\.\w+$/.h/;
      print "$prefix$h\n" if -e "$prefix$h";
    }
  }
' "${cmake_lists[@]}")"
# A CMakeLists.txt written another way would leave the engines unchecked without a word.
[ -n "$engines" ] || { echo "platform seam: no test engine found (vesk_engine_files in a CMakeLists.txt)"; exit 1; }

# One pass per file over its code with the comments blanked out (their line breaks kept, so
# line numbers stay); string and character literals are kept as they are, so that a "//" or
# "/*" inside one starts no comment. A line found is printed as it stands, after "S" (the
# platform seam) or "E" (a test engine's include).
found="$(SEAM_HEADERS="$headers" SEAM_GLOBAL="$global_only" SEAM_POSIX="$posix_only" SEAM_OS="$os_macros" \
  SEAM_ENGINES="$engines" perl -0777 -ne '
  BEGIN {
    $inc = qr/^\s*#\s*include\s*[<"](?:$ENV{SEAM_HEADERS})\.h[>"]/;
    $glob = qr/(?<![\w.>:])::(?:$ENV{SEAM_GLOBAL})\s*\(/;
    $posix = qr/(?<![\w.>:])(?:::)?\b(?:$ENV{SEAM_POSIX})\s*\(/;
    $os_if = qr/^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b(?:$ENV{SEAM_OS})\b/;
    $ext = qr/\b__u?int128(?:_t)?\b/;
    $widget_inc = qr{^\s*#\s*include\s*(?:<\s*Qt(?:Widgets|Gui)/|[<"]\s*kit/)};
    %engine = map { $_ => 1 } split /\n/, $ENV{SEAM_ENGINES};
  }
  my @src = split /\n/, $_, -1;
  (my $code = $_) =~ s{
      ( R"([^()\\\s]{0,16})\(.*?\)\2"      # raw string literal
      | "(?:\\.|[^"\\\n])*"                 # string literal
      | (?<![0-9A-Fa-f])\x27(?:\\.|[^\x27\\\n])*\x27 )  # character literal, not a digit separator
    | ( /\*.*?\*/ | //[^\n]* )                # comment
  }{ defined $1 ? $1 : $3 =~ s/[^\n]/ /gr }gsex;
  my @code = split /\n/, $code, -1;
  my $platform = $ARGV =~ m{^platform/};
  for my $i (0 .. $#code) {
    my $c = $code[$i];
    my $os = !$platform && $c =~ $os_if;
    print "S$ARGV:", $i + 1, ": $src[$i]\n"
      if $c =~ $inc || $c =~ $glob || $c =~ $posix || $os || $c =~ $ext;
    print "E$ARGV:", $i + 1, ": $src[$i]\n" if $engine{$ARGV} && $c =~ $widget_inc;
  }
' "${files[@]}")"
seam="$(printf '%s\n' "$found" | sed -n 's/^S/  /p')"
engine="$(printf '%s\n' "$found" | sed -n 's/^E/  /p')"
if [ -n "$seam" ]; then
  echo "POSIX, glibc, __int128 or a test of the system outside the platform layer (go through platform/*.h):"
  printf '%s\n' "$seam"
fi
if [ -n "$engine" ]; then
  echo "A widget, Qt Gui or the widget kit in a test engine (vesk_test_engines builds on Qt Core and the engine):"
  printf '%s\n' "$engine"
fi
[ -z "$found" ] || exit 1
echo "platform seam: ${#files[@]} files reach the system only through platform/*.h"
