# The check that a sealed layer's library uses nothing of the real
# machine's, on small libraries of its own: it must pass what the language
# and the project give (containers, text into buffers, arithmetic,
# exceptions, virtual classes, another layer's names), PAL and ERFA for
# motion/ alone, and name each system call made however it is written: a C
# call, one of std::'s clocks, sleeps, files and streams, one behind an
# inline function of a header.
#
#   cmake -DCHECKER=<check_system_calls.cmake> -DOBJDUMP=<objdump> -DCXX=<compiler> -DWORK_DIR=<folder>
#         -P check_system_calls_test.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT CHECKER OR NOT OBJDUMP OR NOT CXX OR NOT WORK_DIR)
  message(FATAL_ERROR "give -DCHECKER=... -DOBJDUMP=... -DCXX=... and -DWORK_DIR=...")
endif()
set(tree ${WORK_DIR}/system_calls_fixture)
file(REMOVE_RECURSE ${tree})
file(MAKE_DIRECTORY ${tree})
if(NOT CMAKE_AR)
  find_program(CMAKE_AR NAMES ar REQUIRED)
endif()

macro(check library layer expect_pass)
  run_check(${expect_pass} -DOBJDUMP=${OBJDUMP} -DLIBRARY=${tree}/${library} -DLAYER=${layer})
endmacro()
include(${CMAKE_CURRENT_LIST_DIR}/expect.cmake)

fixture(own.cpp [=[
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>
namespace pc {
long calendarSeconds();  // another layer's, which the include check rules on
}  // namespace pc
namespace serial {
struct Link {
  virtual ~Link();
  virtual int get() = 0;
};
}  // namespace serial
namespace serial {
Link::~Link() = default;
struct Echo : Link {
  int get() override { return 1; }
};
std::string said(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::sqrt(x) + std::atan2(x, 1.0));
  std::vector<std::string> words{text};
  std::map<std::string, std::function<int()>> calls{{"t", [] { return static_cast<int>(pc::calendarSeconds()); }}};
  if (std::strlen(text) > 30) throw std::runtime_error("long");
  Echo e;
  return words.front() + std::to_string(calls["t"]() + e.get());
}
}  // namespace serial
]=])
fixture(pal.cpp [=[
extern "C" void palPlante(double, double*);
extern "C" int eraUtctai(double, double, double*, double*);
namespace motion {
double place(double t) {
  double out = 0, a = 0, b = 0;
  palPlante(t, &out);
  eraUtctai(t, 0, &a, &b);
  return out + a + b;
}
}  // namespace motion
]=])

# Each way of reaching the machine, one small file each, and the name the
# check must give for it.
fixture(opens.cpp [=[
#include <cstdio>
namespace serial { bool opens(const char* p) { return std::fopen(p, "r") != nullptr; } }
]=])
fixture(zone.cpp [=[
#include <time.h>
namespace serial { int zone(long s) { time_t t = s; tm l{}; localtime_r(&t, &l); return l.tm_hour; } }
]=])
fixture(forks.cpp [=[
#include <unistd.h>
namespace serial { int forks() { return fork(); } }
]=])
fixture(prints.cpp [=[
#include <cstdio>
namespace serial { void prints(const char* s) { std::fputs(s, stderr); } }
]=])
fixture(clock.cpp [=[
#include <chrono>
namespace serial { long clock() { return std::chrono::steady_clock::now().time_since_epoch().count(); } }
]=])
fixture(sleeps.cpp [=[
#include <chrono>
#include <thread>
namespace serial { void sleeps() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); } }
]=])
fixture(reads.cpp [=[
#include <fstream>
#include <string>
namespace serial { std::string reads(const std::string& p) { std::ifstream in(p); std::string s; in >> s; return s; } }
]=])
fixture(wall.cpp [=[
#include <ctime>
namespace serial { long wall() { return static_cast<long>(std::time(nullptr)); } }
]=])
# (a regular expression: a sleep is nanosleep or libstdc++'s own, as the
# library's version has it).
set(cases "opens|fopen" "zone|localtime_r" "forks|fork" "prints|stderr"
          "clock|std::chrono::_V2::steady_clock::now[(][)]" "sleeps|(nanosleep|std::this_thread::__sleep_for[^\n]*)"
          "reads|[^\n]*std::basic_ifstream<[^\n]*" "wall|time")
foreach(entry IN LISTS cases)
  string(REGEX MATCH "^([^|]*)[|](.*)$" fields "${entry}")
  set(source ${CMAKE_MATCH_1})
  set(symbol "${CMAKE_MATCH_2}")
  fixture_library(lib${source}.a own ${source})
  check(lib${source}.a serial FALSE)
  string(REGEX MATCH "(^|\n)  ${source}\\.o: ${symbol}\n" named "${out}")
  if(NOT named)
    message(FATAL_ERROR "expected ${source}.o's ${symbol} in the check's output:\n${out}")
  endif()
  expect_not_in("own.o")
endforeach()

# The language's and the project's: passed.
fixture_library(libown.a own)
check(libown.a serial TRUE)
expect_in("serial/ uses no name of the real machine's")

# PAL and ERFA are motion/'s, and no other layer's.
fixture_library(libpal.a own pal)
check(libpal.a motion TRUE)
check(libpal.a console FALSE)
expect_in("pal.o: palPlante")
expect_in("pal.o: eraUtctai")
message(STATUS "the system-call check names each way of reaching the machine and passes the language's own")
