// Where north and east lie in a saved picture, in the words the FITS
// header and --help use: for the codes 1-4 only, nothing for any other.
#include <gtest/gtest.h>

#include <string>

#include "host/records/picture_directions.h"

namespace {

TEST(PictureDirections, SaysWhereNorthAndEastLieForCodesOneToFourOnly) {
  struct Case {
    int code;
    const char* plain;
    const char* withAxes;
  };
  const Case cases[] = {
      {1, "north down, east right", "north down (larger y), east right (larger x)"},
      {4, "north up, east left", "north up (smaller y), east left (smaller x)"},
      {0, "", ""},
      {5, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::pictureDirections(c.code), c.plain) << c.code;
    EXPECT_EQ(host::pictureDirectionsWithAxes(c.code), c.withAxes) << c.code;
  }
}

}  // namespace
