# The folder check on a small tree of its own: it must name each circle
# across folders with the include behind each of its arrows, each include up
# the order of host/'s sub-folders by file and line, and a sub-folder the
# order does not name; and pass what the order allows (includes down it and
# within a folder, host/'s top from every sub-folder, the programs' mains
# using host/ beside host/program/ using st4sim/, system and tests/ headers,
# an include in a comment), and the tree once the wrong ones are gone.
#
#   cmake -DCHECKER=<source>/cmake/check_folder_cycles.cmake -DWORK_DIR=<folder> -P check_folder_cycles_test.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT CHECKER OR NOT WORK_DIR)
  message(FATAL_ERROR "give -DCHECKER=... and -DWORK_DIR=...")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers.cmake)
set(tree ${WORK_DIR}/folder_fixture)
file(REMOVE_RECURSE ${tree})

macro(check expect_pass)
  run_check(${expect_pass} -DZORVATH_SOURCE_DIR=${tree})
endmacro()
include(${CMAKE_CURRENT_LIST_DIR}/expect.cmake)

# Allowed. The mains are found where the table puts them.
fixture(pc/clock.h "#pragma once\n#include <vector>\n#include \"pc/machine.h\"\n// #include \"serial/uart.h\"\n")
fixture(serial/uart.cpp "#include \"serial/uart.h\"\n#include \"pc/clock.h\"\n")
fixture(console/run.cpp "#include \"console/run.h\"\n#include \"serial/uart.h\"\n#include \"tests/support/rig.h\"\n")
fixture(st4sim/sim_config.h "#pragma once\n#include \"pc/clock.h\"\n")
fixture(host/version.h "#pragma once\n#define VERSION \"1\"\n")
fixture(host/process/signals.cpp "#include \"host/process/signals.h\"\n#include \"host/version.h\"\n#include \"pc/machine.h\"\n")
fixture(host/com1/serial_port.cpp "#include \"host/process/real_time.h\"\n")
fixture(host/records/snap.cpp "#include \"host/records/fits_frame.h\"\n#include \"host/process/outputs.h\"\n#include \"host/version.h\"\n")
fixture(host/records/deep/frame.cpp "#include \"host/process/outputs.h\"\n")
fixture(host/terminal/field_view.cpp "#include \"host/records/snap.h\"\n#include \"console/run.h\"\n")
fixture(host/program/host_options.h "#pragma once\n#include \"st4sim/sim_config.h\"\n#include \"host/records/snap.h\"\n")
foreach(program ${ZORVATH_PROGRAMS})
  fixture(${ZORVATH_PROGRAM_${program}_SOURCE}
          "#include \"host/program/host_options.h\"\n#include \"host/terminal/terminal.h\"\n#include \"st4sim/sim_config.h\"\n")
endforeach()
check(TRUE)
expect_in("no circle, every sub-folder in its order")

# Circles: across the layers (three folders), and across host/'s sub-folders
# (each of those arrows up is named too; one from host/records/deep is
# host/records'). Up the order without a circle: com1 reaching the
# terminal. host/'s top reaching a sub-folder, which closes a circle
# through host/process's include of it. A sub-folder the order does not
# name.
fixture(pc/far_end.h "#pragma once\n\n#include \"motion/orbit.h\"\n")
fixture(motion/orbit.h "#pragma once\n#include \"guider/wire.h\"\n")
fixture(guider/wire.cpp "#include \"guider/wire.h\"\n  #  include \"pc/clock.h\"\n")
fixture(host/process/signals.h "#pragma once\n#include \"pc/machine.h\"\n#include \"host/terminal/terminal.h\"\n")
fixture(host/records/tracking_log.cpp "#include \"host/records/tracking_log.h\"\n#include \"host/program/help.h\"\n")
fixture(host/com1/network_port.cpp "#include \"host/terminal/terminal.h\"\n")
fixture(host/build_info.h "#pragma once\n#include \"host/version.h\"\n#include \"host/com1/telnet.h\"\n")
fixture(host/screen/repair.cpp "#include \"host/process/outputs.h\"\n")
check(FALSE)
expect_in("circle across folders: guider -> pc -> motion -> guider\n"
          "  guider/wire.cpp:2: #  include \"pc/clock.h\"\n"
          "  pc/far_end.h:3: #include \"motion/orbit.h\"\n"
          "  motion/orbit.h:2: #include \"guider/wire.h\"\n")
expect_in("circle across folders: host/process -> host/terminal -> host/records -> host/process\n"
          "  host/process/signals.h:3: #include \"host/terminal/terminal.h\"\n"
          "  host/terminal/field_view.cpp:1: #include \"host/records/snap.h\"\n"
          "  host/records/deep/frame.cpp:1: #include \"host/process/outputs.h\"\n")
expect_in("circle across folders: host/program -> host/records -> host/program\n")
expect_in("circle across folders: host -> host/com1 -> host/process -> host\n")
expect_in("host/process/signals.h:3: #include \"host/terminal/terminal.h\": host/process may not use "
          "host/terminal (host/process may use only host's top)")
expect_in("host/records/tracking_log.cpp:2: #include \"host/program/help.h\": host/records may not use "
          "host/program (host/records may use host/process)")
expect_in("host/com1/network_port.cpp:1: #include \"host/terminal/terminal.h\": host/com1 may not use host/terminal")
expect_in("host/build_info.h:3: #include \"host/com1/telnet.h\": host's top may use none of its sub-folders")
expect_in("host/screen/repair.cpp: host/screen is not in the order of host's sub-folders "
          "(process, com1, records, terminal, program)")
expect_in("4 circle(s) across folders, 5 against the order of the sub-folders")
expect_not_in("main.cpp")
expect_not_in("console")

# Mended, the tree passes again.
file(REMOVE ${tree}/pc/far_end.h ${tree}/host/process/signals.h ${tree}/host/records/tracking_log.cpp
     ${tree}/host/com1/network_port.cpp ${tree}/host/build_info.h)
file(REMOVE_RECURSE ${tree}/host/screen)
check(TRUE)
file(REMOVE_RECURSE ${tree})
