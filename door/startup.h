// Start-up and configuration: LIB and the library text file, environment, command line,
// door configuration file, drop file, local-mode rules, the line, the first screen.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The door's start-up; returns with the session complete and the configuration file open.
void DoorStart();
// Closes the door configuration file that DoorStart leaves open, and gives back the memory
// start-up freed.
void DoorCloseConfig();
// Every letter lower-cased but the first and those after a blank.
std::string ProperCase(std::string_view text);
// A command-line word: the whole word, or (takesValue) its prefix up to and with the ":".
struct CommandWordSpec {
  std::string_view text;
  bool takesValue;
  std::string_view operand;  // the value's name in the usage text ("n", "x"; "" for none)
  std::string_view help;     // what the word does, for the usage text
};
// Every word the command line accepts, the table ApplyCommandWord parses with.
std::span<const CommandWordSpec> CommandWords();
// The usage text: the command line, one line per word with what it does, where the manual is.
std::string DoorUsage();
// Applies the keyword table to one command-line word.
void ApplyCommandWord(const std::string& word);
