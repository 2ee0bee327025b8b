// The line input editor.
#pragma once
#include <string>
#include <string_view>

// Prints the prompt and returns the typed answer (echo, backspace, length limit, bell).
std::string DoorInput(std::string_view prompt);
