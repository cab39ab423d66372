// The Debian package and the manual pages: cpack on the built tree makes
// zorvath_VERSION_ARCH.deb, whose files and control fields are checked with
// dpkg-deb, and whose programs and pages are tried unpacked in a folder of
// the test's own; nothing is installed on the system.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command line, its two streams apart.
Result sh(const testing_support::TempDir& dir, const std::string& command) {
  const std::string out = dir.file(".out"), err = dir.file(".err");
  Result r;
  int status = std::system((command + " >'" + out + "' 2>'" + err + "'").c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string buildDir() {
  const std::string zorvath = testing_support::builtProgram("zorvath");
  return zorvath.substr(0, zorvath.rfind('/'));
}

std::string cpackCommand() {
  std::string cmake = ZORVATH_CMAKE_COMMAND;
  return cmake.substr(0, cmake.rfind('/') + 1) + "cpack";
}

// The lines of `text` as a list.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(ManualPages, RenderWithoutWarningsAndCoverWhatAUserLooksFor) {
  testing_support::TempDir dir("man");
  ASSERT_TRUE(dir.ok());
  struct Page {
    const char* file;
    std::vector<const char*> sections;
  };
  const Page pages[] = {
      {"zorvath.1", {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "FILES", "ENVIRONMENT",
                     "EXIT STATUS", "EXAMPLES", "SEE ALSO"}},
      {"st4sim.1", {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"}},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.file);
    Result r = sh(dir, std::string("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l ") +
                           quoted(std::string(ZORVATH_SOURCE_DIR) + "/docs/man/" + page.file));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // groff's warnings come here
    for (const char* section : page.sections)
      EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
  // Every command key and every option --help lists is in zorvath's page.
  Result page = sh(dir, std::string("MANWIDTH=200 LC_ALL=C.UTF-8 man -l ") +
                            quoted(std::string(ZORVATH_SOURCE_DIR) + "/docs/man/zorvath.1"));
  Result help = sh(dir, quoted(testing_support::builtProgram("zorvath")) + " --help");
  ASSERT_EQ(help.status, 0);
  for (const std::string& line : lines(help.out)) {
    if (line.size() > 5 && line.compare(0, 2, "  ") == 0 && line[2] >= 'A' && line[2] <= 'Z' && line[3] == ' ') {
      EXPECT_NE(page.out.find(std::string("\n       ") + line[2]), std::string::npos) << "key " << line[2];
    }
    std::size_t dash = line.find("--");
    if (dash != std::string::npos && dash <= 4) {
      std::string option = line.substr(dash, line.find_first_of(" ,=", dash) - dash);
      EXPECT_NE(page.out.find(option), std::string::npos) << option;
    }
  }
}

TEST(DebianPackage, HoldsTheProgramsPagesAndDocsUnderUsrWithItsFields) {
  testing_support::TempDir dir("deb");
  ASSERT_TRUE(dir.ok());
  Result made = sh(dir, quoted(cpackCommand()) + " -G DEB --config " + quoted(buildDir() + "/CPackConfig.cmake") +
                            " -B " + quoted(dir.path()));
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  Result arch = sh(dir, "dpkg --print-architecture");
  ASSERT_EQ(arch.status, 0);
  const std::string architecture = lines(arch.out).at(0);
  const std::string deb = dir.file("zorvath_0.1.0_" + architecture + ".deb");

  // The files: the two programs, their pages, the documentation, nothing else.
  Result listed = sh(dir, "dpkg-deb -c " + quoted(deb) + " | awk '{ print $1, $6 }'");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "drwxr-xr-x ./usr/\n"
            "drwxr-xr-x ./usr/bin/\n"
            "-rwxr-xr-x ./usr/bin/st4sim\n"
            "-rwxr-xr-x ./usr/bin/zorvath\n"
            "drwxr-xr-x ./usr/share/\n"
            "drwxr-xr-x ./usr/share/doc/\n"
            "drwxr-xr-x ./usr/share/doc/zorvath/\n"
            "-rw-r--r-- ./usr/share/doc/zorvath/changelog.gz\n"
            "-rw-r--r-- ./usr/share/doc/zorvath/copyright\n"
            "drwxr-xr-x ./usr/share/doc/zorvath/examples/\n"
            "-rw-r--r-- ./usr/share/doc/zorvath/examples/guider.cfg\n"
            "drwxr-xr-x ./usr/share/man/\n"
            "drwxr-xr-x ./usr/share/man/man1/\n"
            "-rw-r--r-- ./usr/share/man/man1/st4sim.1.gz\n"
            "-rw-r--r-- ./usr/share/man/man1/zorvath.1.gz\n");

  // The control fields.
  struct Field {
    const char* name;
    std::string value;  // as found; "" for any value at all
  };
  const Field fields[] = {
      {"Package", "zorvath"}, {"Version", "0.1.0"}, {"Architecture", architecture},
      {"Section", "science"}, {"Priority", "optional"}, {"Maintainer", ""}, {"Description", ""},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    Result r = sh(dir, "dpkg-deb -f " + quoted(deb) + " " + f.name);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    if (!f.value.empty()) {
      EXPECT_EQ(r.out, f.value + "\n");
    }
  }
  Result description = sh(dir, "dpkg-deb -f " + quoted(deb) + " Description");
  EXPECT_GT(lines(description.out).size(), 5u);  // a summary and a long description
  // What the programs are linked with, and cfitsio, which they load when
  // they first write a FITS picture, by name.
  Result depends = sh(dir, "dpkg-deb -f " + quoted(deb) + " Depends");
  for (const char* package : {"libcfitsio", "libc6 (>= ", "libstdc++6 (>= "})
    EXPECT_NE(depends.out.find(package), std::string::npos) << package << " in " << depends.out;

  // Unpacked (not installed): the programs run and the pages show.
  const std::string root = dir.file("root");
  ASSERT_EQ(sh(dir, "dpkg-deb -x " + quoted(deb) + " " + quoted(root)).status, 0);
  Result version = sh(dir, quoted(root + "/usr/bin/zorvath") + " --version");
  EXPECT_EQ(version.out, "zorvath 0.1.0\n");
  Result stripped = sh(dir, "file " + quoted(root + "/usr/bin/zorvath"));
  if (stripped.status == 0) {  // file(1) may not be there
    EXPECT_NE(stripped.out.find(", stripped"), std::string::npos) << stripped.out;
  }
  for (const char* page : {"zorvath.1.gz", "st4sim.1.gz"}) {
    Result shown = sh(dir, "MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l " + quoted(root + "/usr/share/man/man1/" + page));
    EXPECT_EQ(shown.status, 0) << page;
    EXPECT_EQ(shown.err, "") << page;
    EXPECT_NE(shown.out.find("NAME"), std::string::npos) << page;
  }
  EXPECT_NE(slurp(root + "/usr/share/doc/zorvath/copyright").find("License: GPL-3.0-or-later"), std::string::npos);
  EXPECT_EQ(slurp(root + "/usr/share/doc/zorvath/examples/guider.cfg"),
            slurp(std::string(ZORVATH_SOURCE_DIR) + "/examples/guider.cfg"));
}
