// The one key table: every key has its help, each key is taken once, the
// command line runs what the table says, and the man page's COMMANDS list
// the same keys.
#include "console/command_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "console/console.h"

namespace {

// Every key once, with a help text that fits an 80-column terminal, and a
// second key said in its entry's help ("(also ?)").
TEST(CommandKeys, EachKeyHasItsHelpAndIsTakenOnce) {
  std::map<char, int> seen;
  for (const console::CommandKey& k : console::commandKeys()) {
    SCOPED_TRACE(k.key);
    EXPECT_TRUE(k.key >= 'A' && k.key <= 'Z') << "the command line takes a letter in upper case";
    ASSERT_NE(k.help, nullptr);
    const std::string help = k.help;
    EXPECT_FALSE(help.empty());
    EXPECT_NE(help.back(), '\n');
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_FALSE(line.empty());
      EXPECT_LT(line.size() + 5, 80u) << line;
    }
    EXPECT_NE(k.run, nullptr);
    ++seen[k.key];
    if (k.alsoKey != 0) {
      ++seen[k.alsoKey];
      EXPECT_NE(help.find(std::string("(also ") + k.alsoKey + ")"), std::string::npos) << help;
    }
  }
  for (const auto& [key, times] : seen) EXPECT_EQ(times, 1) << key;
}

// Only the table's keys are commands.
TEST(CommandKeys, OnlyTheTablesKeysAreCommands) {
  std::string keys;
  for (const console::CommandKey& k : console::commandKeys()) {
    keys += k.key;
    if (k.alsoKey) keys += k.alsoKey;
  }
  console::ConsoleState state;
  for (int c = 1; c < 128; ++c) {
    if (keys.find(static_cast<char>(c)) != std::string::npos) continue;
    EXPECT_FALSE(console::dispatchCommand(state, static_cast<std::int8_t>(c))) << c;
  }
}

// The list ? and H show: the heading, then "  K  " and the help, a longer
// help's further lines under its first.
TEST(CommandKeys, HelpListsEveryKeyInTableOrder) {
  const std::string& help = console::commandKeysHelp();
  ASSERT_EQ(help.rfind("Commands at the command line (one key, upper or lower case):\n", 0), 0u) << help;
  std::size_t at = 0;
  for (const console::CommandKey& k : console::commandKeys()) {
    std::string entry = std::string("\n  ") + k.key + "  ";
    for (const char* c = k.help; *c; ++c) entry += *c == '\n' ? std::string("\n     ") : std::string(1, *c);
    entry += "\n";
    std::size_t found = help.find(entry, at);
    ASSERT_NE(found, std::string::npos) << k.key << "\n" << help;
    at = found + entry.size() - 1;
  }
  EXPECT_EQ(at + 1, help.size()) << "nothing after the last key";
}

// The keys the man page's COMMANDS section describes: each ".TP" item's
// ".B K" or ".BR H \" or \" ?".
std::map<char, int> manPageKeys() {
  std::ifstream page(std::string(ZORVATH_SOURCE_DIR) + "/docs/man/zorvath.1");
  std::map<char, int> keys;
  bool inCommands = false, item = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) inCommands = line == ".SH COMMANDS";
    if (!inCommands) continue;
    if (line == ".TP") {
      item = true;
      continue;
    }
    if (item && line.rfind(".B ", 0) == 0 && line.size() == 4) {
      ++keys[line[3]];
    } else if (item && line.rfind(".BR ", 0) == 0) {
      // The bold words, without the quoted roman text between them.
      std::string bold;
      bool quoted = false;
      for (char c : line.substr(4)) {
        if (c == '"') quoted = !quoted;
        else if (!quoted) bold += c;
      }
      std::istringstream words(bold);
      for (std::string w; words >> w;)
        if (w.size() == 1) ++keys[w[0]];
    } else if (item) {
      ADD_FAILURE() << "a COMMANDS item that names no key: " << line;
    }
    item = false;
  }
  return keys;
}

TEST(CommandKeys, TheManPageDescribesTheSameKeys) {
  std::map<char, int> table;
  for (const console::CommandKey& k : console::commandKeys()) {
    ++table[k.key];
    if (k.alsoKey) ++table[k.alsoKey];
  }
  const std::map<char, int> page = manPageKeys();
  EXPECT_EQ(page, table) << "docs/man/zorvath.1's COMMANDS and console/command_keys.cpp's table differ";
}

}  // namespace
