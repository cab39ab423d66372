# The check for a layer's own state on a small library of its own: it must
# name each kind of writable variable (a global, one in an unnamed
# namespace, a class's static member, a function's static local, a
# thread-local, a constant built at run time) by object file, and pass
# what holds no state (constants, constexpr tables, tables of pointers to
# constants, classes with virtual functions, exceptions, std::string).
#
#   cmake -DCHECKER=<check_file_state.cmake> -DOBJDUMP=<objdump> -DCXX=<compiler> -DWORK_DIR=<folder>
#         -P check_file_state_test.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT CHECKER OR NOT OBJDUMP OR NOT CXX OR NOT WORK_DIR)
  message(FATAL_ERROR "give -DCHECKER=... -DOBJDUMP=... -DCXX=... and -DWORK_DIR=...")
endif()
set(tree ${WORK_DIR}/file_state_fixture)
file(REMOVE_RECURSE ${tree})
file(MAKE_DIRECTORY ${tree})

macro(check library expect_pass)
  run_check(${expect_pass} -DOBJDUMP=${OBJDUMP} -DLIBRARY=${tree}/${library} -DLAYER=fixture/)
endmacro()
include(${CMAKE_CURRENT_LIST_DIR}/expect.cmake)

if(NOT CMAKE_AR)
  find_program(CMAKE_AR NAMES ar REQUIRED)
endif()

file(WRITE ${tree}/constants.cpp [=[
#include <stdexcept>
#include <string>
constexpr int kRows = 25;
const int kTable[] = {1, 2, 3};
const char* const kNames[] = {"north", "east"};
constexpr const char* kWords[] = {"one", "two"};
struct Shape {
  virtual ~Shape();
  virtual int sides() const = 0;
};
struct Square : Shape {
  int sides() const override { return 4; }
};
Shape::~Shape() = default;
Shape* makeSquare() { return new Square; }
namespace {
int helper(int x) { return x + kTable[x & 1]; }
}  // namespace
int use(int x) { return helper(x) + kRows + static_cast<int>(kNames[x & 1][0]) + kWords[x & 1][0]; }
std::string word(int n) {
  if (n < 0) throw std::invalid_argument("below 0");
  return n ? "some" : "none";
}
]=])
file(WRITE ${tree}/state.cpp [=[
#include <string>
int gCount = 0;
namespace {
const char* gLastWord = nullptr;
}  // namespace
struct Box {
  static int made;
};
int Box::made = 1;
thread_local int tPerThread;
const std::string kBuiltAtStart = std::to_string(42);
void setWord(const char* word) { gLastWord = word; }
const char* lastWord() { return gLastWord; }
int nextNumber() {
  static int number = 0;
  ++Box::made;
  ++tPerThread;
  return ++number + gCount;
}
]=])

fixture_library(libconstants.a constants)
check(libconstants.a TRUE)
expect_in("no writable variable in fixture/")

fixture_library(libmixed.a constants state)
check(libmixed.a FALSE)
expect_in("state.o: gCount")
expect_in("state.o: (anonymous namespace)::gLastWord")
expect_in("state.o: Box::made")
expect_in("state.o: nextNumber()::number")
expect_in("state.o: tPerThread")
expect_in("state.o: kBuiltAtStart")
expect_not_in("constants.o")

# An archive with no code in it (LTO's, say) cannot be judged: refused.
file(WRITE ${tree}/empty.cpp "")
fixture_library(libempty.a empty)
check(libempty.a FALSE)
expect_in("no code found")
message(STATUS "the state check finds each kind of writable variable and passes constants")
