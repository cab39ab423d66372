# The layer check on a small tree of its own: it must name each wrong-way
# include, each system header or call in the emulated machine, and each
# header outside its layer's namespace, by file and line, pass what the
# table allows (the programs' mains using host/, sub-folders, system
# headers, tests/ headers, an include in a comment), and pass the tree once
# the wrong ones are gone.
#
#   cmake -DCHECKER=<source>/cmake/check_layers.cmake -DWORK_DIR=<folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT CHECKER OR NOT WORK_DIR)
  message(FATAL_ERROR "give -DCHECKER=... and -DWORK_DIR=...")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers.cmake)
set(tree ${WORK_DIR}/layer_fixture)
file(REMOVE_RECURSE ${tree})

macro(check expect_pass)
  run_check(${expect_pass} -DZORVATH_SOURCE_DIR=${tree})
endmacro()
include(${CMAKE_CURRENT_LIST_DIR}/expect.cmake)

# Allowed: own layer, layers below, system and test headers, a commented-out
# include, a nested host/ folder, the programs' mains.
fixture(pc/clock.h "#pragma once\n#include <vector>\n#include \"pc/machine.h\"\n// #include \"host/terminal.h\"\n")
fixture(serial/uart.cpp "#include \"serial/uart.h\"\n#include \"pc/machine.h\"\n")
fixture(console/run.cpp "#include \"console/console.h\"\n#include \"motion/motion.h\"\n#include \"guider/st4_guider.h\"\n#include \"tests/support/rig.h\"\n")
fixture(host/records/log.cpp "#include \"console/tracking_record.h\"\n#include \"st4sim/simulator.h\"\n")
foreach(program ${ZORVATH_PROGRAMS})
  fixture(${ZORVATH_PROGRAM_${program}_SOURCE} "#include \"host/version.h\"\n#include \"console/console.h\"\n")
endforeach()
check(TRUE)

# Wrong way: up the table, and sideways between layers that do not use each other.
fixture(motion/comet.h "// The comet.\n#pragma once\n\n#include \"motion/motion.h\"\n  #  include \"console/console.h\"  // CometMotion\n")
fixture(guider/frame.cpp "#include \"guider/frame.h\"\n#include \"st4sim/simulator.h\"\n#include \"pc/machine.h\"\n#include \"host/snap.h\"\n")
fixture(pc/deep/far_end.h "#pragma once\n#include \"serial/serial_line.h\"\n")
fixture(st4sim/sky.cpp "#include \"console/orientation.h\"\n")
check(FALSE)
expect_in("motion/comet.h:5: #  include \"console/console.h\": motion may not use console (motion may use nothing of the project)")
expect_in("guider/frame.cpp:2: #include \"st4sim/simulator.h\": guider may not use st4sim")
expect_in("guider/frame.cpp:4: #include \"host/snap.h\": guider may not use host (guider may use serial, pc)")
expect_in("pc/deep/far_end.h:2: #include \"serial/serial_line.h\": pc may not use serial")
expect_in("st4sim/sky.cpp:1: #include \"console/orientation.h\": st4sim may not use console")
expect_in("5 include(s), call(s) or namespace(s) against the layers")
expect_not_in("pc/clock.h")
expect_not_in("console/run.cpp")
expect_not_in("host/records")
expect_not_in("main.cpp")

# Mended, the tree passes again.
file(REMOVE ${tree}/motion/comet.h ${tree}/guider/frame.cpp ${tree}/pc/deep/far_end.h ${tree}/st4sim/sky.cpp)
check(TRUE)

# The emulated machine touches nothing of the real one: its own names that
# sound like system calls (a register's write, Process::exit), C++'s
# formatting, comments and other layers' system calls pass; a system header,
# a system call and a C stream of the real machine in pc/ do not.
fixture(pc/uart.cpp "#include <cstdio>\n#include <cstdlib>\n// ppoll() waits in host/, not here\nvoid Uart::write(int v) { std::snprintf(b, 4, \"%d\", v); }\nvoid f() { uart_.write(1); process_->exit(2); con().write(true, t); }\n")
fixture(pc/process.h "#pragma once\nnamespace pc {\nclass Process {\n  virtual void exit(int status) = 0;\n  virtual void write(const char* text) = 0;\n};\n}  // namespace pc\n")
fixture(host/process/real_time.cpp "#include <poll.h>\n#include <sys/ioctl.h>\nvoid f() { ppoll(0, 0, 0, 0); std::_Exit(1); }\n")
check(TRUE)
fixture(pc/clock.cpp "#include \"pc/clock.h\"\n\n#include <poll.h>\n  # include <sys/time.h>\n#include <cmath>\nvoid Clock::block() {\n  ppoll(fds, n, &t, 0);\n  clock_gettime(CLOCK_MONOTONIC, &ts);\n}\n")
fixture(pc/machine.cpp "#include \"pc/machine.h\"\n#include <ctime>\nvoid Machine::end(int s) {\n  std::fprintf(stderr, \"%d\", s);\n  std::exit(s);\n  ::write(2, \"x\", 1);\n}\n")
check(FALSE)
expect_in("pc/clock.cpp:3: <poll.h>: a system header (pc is the emulated machine")
expect_in("pc/clock.cpp:4: <sys/time.h>: a system header")
expect_in("pc/clock.cpp:7: ppoll: a system call")
expect_in("pc/clock.cpp:8: clock_gettime: a system call")
expect_in("pc/machine.cpp:2: <ctime>: a system header")
expect_in("pc/machine.cpp:4: std::fprintf: a system call")
expect_in("pc/machine.cpp:4: stderr: a C stream of the real machine")
expect_in("pc/machine.cpp:5: std::exit: a system call")
expect_in("pc/machine.cpp:6: ::write: a system call")
expect_in("9 include(s), call(s) or namespace(s) against the layers")
expect_not_in("pc/uart.cpp")
expect_not_in("pc/process.h")
expect_not_in("host/process")
file(REMOVE ${tree}/pc/clock.cpp ${tree}/pc/machine.cpp)
check(TRUE)

# Each header declares its code in its layer's namespace, or in one inside
# it; a header of macros alone, or of includes (pc/clock.h above), has
# nothing to put there. Refused: a header in the global namespace, one in
# another layer's namespace or in one whose name only starts with the
# layer's, and one whose namespace is in comments only.
fixture(serial/serial_line.h "#pragma once\n#include <cstdint>\n\nnamespace serial {\nstd::int16_t serialOpen();\n}  // namespace serial\n")
fixture(host/com1/telnet.h "#pragma once\nnamespace host::telnet {\nconstexpr int kWill = 251;\n}\n")
fixture(host/version.h "// The version.\n#pragma once\n#define ZORVATH_VERSION_NUMBER \"0.1.0\"\n#define ZORVATH_NAME \\\n  \"zorvath\"\n/* nothing\n   else */\n")
check(TRUE)
fixture(guider/st4_guider.h "// The driver.\n#pragma once\n\n#include <cstdint>\n\nclass St4Guider {\n};\n")
fixture(guider/frame.h "#pragma once\nnamespace serial {\nstruct Frame {};\n}\n")
fixture(console/orientation.h "#pragma once\nnamespace consoles {\nint isKnown(int code);\n}\n")
fixture(st4sim/sky.h "#pragma once\n// namespace st4sim {\n/* namespace st4sim {\n */ struct Sky {};\n")
check(FALSE)
expect_in("guider/st4_guider.h:6: a declaration outside namespace guider (the headers of guider declare their code in namespace guider or guider::...)")
expect_in("guider/frame.h:2: a declaration outside namespace guider")
expect_in("console/orientation.h:2: a declaration outside namespace console")
expect_in("st4sim/sky.h:4: a declaration outside namespace st4sim")
expect_in("4 include(s), call(s) or namespace(s) against the layers")
expect_not_in("serial/serial_line.h")
expect_not_in("telnet.h")
expect_not_in("version.h")
file(REMOVE ${tree}/guider/st4_guider.h ${tree}/guider/frame.h ${tree}/console/orientation.h ${tree}/st4sim/sky.h)
check(TRUE)
file(REMOVE_RECURSE ${tree})
