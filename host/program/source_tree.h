// Whether the program runs from the source tree it was built from: the
// build knows its source and build folders, and the program is that
// build's own when its executable stands in that build folder. An
// installed program (make install, the package) stands elsewhere, and a
// build configured with -DZORVATH_TREE_HINT=OFF (the package's) knows no
// tree at all.
#pragma once

#include <string>

namespace host {

// The source tree's examples/guider.cfg when this program is its build's
// own executable and the file is there to read; "" otherwise.
std::string sourceTreeExample();

}  // namespace host
