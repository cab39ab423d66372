# Who may use whom. Each folder of the code is one layer and one static
# library (zorvath_<layer>), built from every .cpp under the folder; a layer
# links, and its files include, only itself and the layers listed for it.
# CMakeLists.txt links the libraries from this table and the LayerIncludes
# test (cmake/check_layers.cmake) reads it to check every quoted
# #include "<layer>/..." under the folders, so the two cannot drift apart.
#
# From the bottom up: the emulated PC and the comet's motion use nothing of
# the project (motion/ reaches PAL and ERFA, outside it); the UART driver
# runs on the PC; the camera's driver on the UART; the simulated camera
# speaks the driver's wire vocabulary; the operator's program drives the
# camera; host/ puts it all on the real machine.
#
# Each layer's code is in the namespace of the layer's name (serial::,
# host::, or one inside it: console::chip_frame, host::telnet), so that a
# name says where it comes from. The LayerIncludes test refuses a header
# under a layer's folder that declares anything without opening that
# namespace; a header of macros alone has nothing to put in one.
set(ZORVATH_LAYERS pc motion serial guider st4sim console mount host)
set(ZORVATH_LAYER_pc_USES "")
set(ZORVATH_LAYER_motion_USES "")
set(ZORVATH_LAYER_serial_USES pc)
set(ZORVATH_LAYER_guider_USES serial pc)
set(ZORVATH_LAYER_st4sim_USES guider pc)
set(ZORVATH_LAYER_console_USES guider serial pc motion)
# The follower of a mount turns the comet's motion into pulses; the mount
# itself is an interface that host/ fills with INDI's client.
set(ZORVATH_LAYER_mount_USES motion)
set(ZORVATH_LAYER_host_USES pc motion serial guider st4sim console mount)

# A layer in sub-folders orders them the same way: each sub-folder, from
# the bottom up, and the ones below it that it may use. The FolderIncludes
# test (cmake/check_folder_cycles.cmake) reads this table, refuses an
# include up it and a sub-folder it does not name, and finds any circle
# across folders. The layer's own top (host/version.h) is below all its
# sub-folders: each may include it, it includes none of them.
#
# host/: the process's own seams (signals, the standard descriptors, output
# failures, the real clocks and wait) at the bottom; COM1's far ends, and
# the records a run leaves (--trace, --log, the picture's file and FITS)
# on them; the terminal, whose field view takes a frame as --snap does,
# above the records; the programs' entry (options, --help, the --snap
# mode, main) on top. Signals reach the terminal through the actions main
# hands them, not by an include up. INDI's client (the mount's far end)
# sits beside COM1's, on the process's seams and the --trace file.
set(ZORVATH_LAYER_host_FOLDERS process com1 records mount terminal program)
set(ZORVATH_LAYER_host_process_USES "")
set(ZORVATH_LAYER_host_com1_USES process)
set(ZORVATH_LAYER_host_records_USES process)
set(ZORVATH_LAYER_host_terminal_USES records process)
set(ZORVATH_LAYER_host_mount_USES records process)
set(ZORVATH_LAYER_host_program_USES terminal mount records com1 process)

# The two programs' mains, relative to the source folder. They are built
# into their programs, not into their folder's library, and may use what
# host/ may: a program is where host/ plugs the real machine in (st4sim's
# main serves the simulated camera on a pty host/ opens, so it sits in
# host/program/ beside zorvath's).
set(ZORVATH_PROGRAMS zorvath st4sim)
set(ZORVATH_PROGRAM_zorvath_SOURCE host/program/main.cpp)
set(ZORVATH_PROGRAM_st4sim_SOURCE host/program/st4sim_main.cpp)
set(ZORVATH_PROGRAM_LAYER host)

# The layers that are the emulated machine: they reach nothing of the real
# one but through interfaces host/ fills (pc/clock.h's RealTime, the far end,
# the console's sinks and input, pc::Process), so none of their files
# includes a header of the operating system's or calls it. The LayerIncludes
# test refuses, in these layers:
#  - an #include <...> of a header with a folder (sys/, linux/, arpa/, ...)
#    or of one named in ZORVATH_SYSTEM_HEADERS;
#  - a call of a name in ZORVATH_SYSTEM_CALLS, however written;
#  - a call of a name in ZORVATH_SYSTEM_CALLS_QUALIFIED written std::name or
#    ::name (plain, such names are the emulation's own: Uart8250::write,
#    Console::write, Process::exit);
#  - the C streams stdin, stdout, stderr.
set(ZORVATH_NO_SYSTEM_LAYERS pc)
set(ZORVATH_SYSTEM_HEADERS
    unistd.h poll.h termios.h fcntl.h signal.h csignal time.h errno.h pthread.h
    dirent.h dlfcn.h netdb.h pty.h pwd.h grp.h syslog.h spawn.h sched.h semaphore.h
    thread mutex condition_variable future chrono ctime fstream filesystem iostream)
set(ZORVATH_SYSTEM_CALLS
    ppoll poll epoll_wait select pselect _Exit quick_exit clock_gettime gettimeofday
    nanosleep usleep sleep_for sleep_until fopen freopen fdopen fclose fwrite fread
    fprintf vfprintf fputs fputc putchar puts printf vprintf fflush getchar fgets
    raise kill signal sigaction ioctl tcgetattr tcsetattr isatty getenv system popen
    fork execv execvp mmap)
set(ZORVATH_SYSTEM_CALLS_QUALIFIED exit write read open close time)

# The layers sealed from the real machine, read from their libraries'
# symbols: every name a library uses and does not define must be the
# project's own, the C++ language's support (new, delete, exceptions,
# std:: but for its clocks, threads, files and streams), or a C function
# in ZORVATH_PURE_CALLS, which works on memory and numbers alone; a layer
# may add its own in ZORVATH_LAYER_<layer>_CALLS (regular expressions:
# motion/ calls PAL and ERFA). Anything else, a system call however it was
# written (through a macro, a template, another name), fails the
# LayerSystemCalls test (cmake/check_system_calls.cmake). The source check
# above still reads pc/'s files too. A new layer sealed is one more word.
set(ZORVATH_SEALED_LAYERS pc motion serial guider st4sim console mount)
set(ZORVATH_LAYER_motion_CALLS "pal[A-Z][A-Za-z0-9]*" "era[A-Z][A-Za-z0-9]*")
# Memory, text into and out of buffers, characters, numbers, the calendar
# of UTC (gmtime_r, timegm: no time zone), errno's text; abort() is a
# broken invariant's end, not a service asked of the machine. A fortified
# build's __name_chk and glibc's __isoc99_name are the name itself.
set(ZORVATH_PURE_CALLS
    memchr memcmp memcpy memmove memset memrchr strlen strnlen strcmp strncmp strchr strrchr strstr strspn
    strcspn strpbrk strcasecmp strncasecmp strcpy strncpy strcat strncat strtod strtof strtold strtol strtoul
    strtoll strtoull atoi atol atof snprintf vsnprintf sprintf vsprintf sscanf vsscanf strerror strerror_r
    isspace isdigit isalpha isalnum isupper islower isxdigit isprint ispunct tolower toupper
    __ctype_b_loc __ctype_tolower_loc __ctype_toupper_loc __errno_location
    gmtime_r timegm strftime abort
    sin cos tan asin acos atan atan2 sincos sinh cosh tanh exp exp2 expm1 log log2 log10 log1p pow sqrt cbrt
    hypot floor ceil round lround llround rint lrint nearbyint trunc fmod remainder fabs modf frexp ldexp
    copysign fmin fmax nan cabs carg __muldc3 __divdc3)
