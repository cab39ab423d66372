# The check that a layer's library defines its names in the layer's
# namespace, on small libraries of its own: it must name a global function,
# a global variable, a class outside the namespace (its members) and a
# function of another layer's namespace, and pass what the
# layer's own namespace holds (nested namespaces, classes with virtual
# functions, templates, helpers of internal linkage anywhere).
#
#   cmake -DCHECKER=<check_layer_symbols.cmake> -DOBJDUMP=<objdump> -DCXX=<compiler> -DWORK_DIR=<folder>
#         -P check_layer_symbols_test.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT CHECKER OR NOT OBJDUMP OR NOT CXX OR NOT WORK_DIR)
  message(FATAL_ERROR "give -DCHECKER=... -DOBJDUMP=... -DCXX=... and -DWORK_DIR=...")
endif()
set(tree ${WORK_DIR}/layer_symbols_fixture)
file(REMOVE_RECURSE ${tree})
file(MAKE_DIRECTORY ${tree})
if(NOT CMAKE_AR)
  find_program(CMAKE_AR NAMES ar REQUIRED)
endif()

macro(check library expect_pass)
  run_check(${expect_pass} -DOBJDUMP=${OBJDUMP} -DLIBRARY=${tree}/${library} -DLAYER=deck)
endmacro()
include(${CMAKE_CURRENT_LIST_DIR}/expect.cmake)

file(WRITE ${tree}/own.cpp [=[
#include <string>
#include <vector>
namespace {
int helper(int x) { return x * 2; }  // internal linkage: nobody else's name
}  // namespace
namespace deck {
struct Shape {
  virtual ~Shape();
  virtual int sides() const = 0;
};
struct Square : Shape {
  int sides() const override { return 4; }
};
Shape::~Shape() = default;
Shape* makeSquare() { return new Square; }
int counted = 0;
template <typename T> T twice(T v) { return v + v; }
template int twice<int>(int);
namespace inner {
std::vector<std::string> words(int n) { return std::vector<std::string>(static_cast<std::size_t>(helper(n)), "w"); }
}  // namespace inner
}  // namespace deck
]=])
file(WRITE ${tree}/stray.cpp [=[
struct Loose {
  virtual ~Loose();
  int size() const;
};
Loose::~Loose() = default;
int Loose::size() const { return 1; }
int gLooseCount = 0;
double looseHelper(double x) { return x / 2; }
namespace other {
int borrowed() { return 3; }
}  // namespace other
namespace deck {
int own() { return 1; }
}  // namespace deck
]=])

fixture_library(libown.a own)
check(libown.a TRUE)
expect_in("every name deck/ defines is in namespace deck")

fixture_library(libmixed.a own stray)
check(libmixed.a FALSE)
expect_in("stray.o: Loose::size() const")
expect_in("stray.o: Loose::~Loose()")
expect_in("stray.o: gLooseCount")
expect_in("stray.o: looseHelper(double)")
expect_in("stray.o: other::borrowed()")
expect_not_in("own.o")
expect_not_in("deck::own")

# A namespace whose name only starts like the layer's is another one.
file(WRITE ${tree}/lookalike.cpp "namespace decks { int cards() { return 52; } }\n")
fixture_library(liblookalike.a own lookalike)
check(liblookalike.a FALSE)
expect_in("lookalike.o: decks::cards()")
message(STATUS "the namespace check names what stands outside the layer's namespace and passes its own")
