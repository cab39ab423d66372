// The command keys: one table of the key, the command it runs and what it
// does in a line or two of help. The dispatch at the command line, the list
// that ? and H show, zorvath --help and the man page's COMMANDS (checked
// against it by a test) all come from this table, so a key cannot be added
// without its help.
#pragma once

#include <span>
#include <string>

namespace console {

struct ConsoleState;

struct CommandKey {
  char key;      // upper case; the command line takes the lower case too
  char alsoKey;  // a second key for the same command ('?' for H), 0 for none
  void (*run)(ConsoleState&);
  // What the key does, as the help shows it after "  K  ". A longer text
  // goes on in lines of its own ("\n" between them), each shown under the
  // first one's start.
  const char* help;
};

// The keys in the order the help lists them.
std::span<const CommandKey> commandKeys();

// The heading and every key's help: what ? and H print at the command line
// and what zorvath --help prints after the options.
std::string commandKeysHelp();

}  // namespace console
