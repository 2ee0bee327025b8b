// Start-up and configuration: LIB and the library text file, environment, command line,
// door configuration file, drop file, local-mode rules, the line, the first screen.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The door's start-up; returns with the session complete and the configuration file open.
void DoorStart();
// Closes the door configuration file that DoorStart leaves open, and gives back the memory
// start-up freed.
void DoorCloseConfig();
// A command-line word: the whole word, or (takesValue) its prefix up to and with the ":". The
// texts are held in the entry, not pointed at, so the table needs no relocation at start and
// stays in the read-only pages every node shares.
struct CommandWordSpec {
  char text[10];
  bool takesValue;
  char operand[2];  // the value's name in the usage text ("n", "x"; "" for none)
  char help[72];    // what the word does, for the usage text
};
// Every word the command line accepts, the table ApplyCommandWord parses with.
std::span<const CommandWordSpec> CommandWords();
// The usage text: the command line, one line per word with what it does, where the manual is.
std::string DoorUsage();
// Applies the keyword table to one command-line word.
void ApplyCommandWord(const std::string& word);
