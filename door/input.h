// The line input editor.
#pragma once
#include <string>
#include <string_view>

#include "door/output.h"

// Prints the prompt with the requests made for it and returns the typed answer (echo,
// backspace, length limit, bell).
std::string DoorInput(std::string_view prompt, const LineRequests& requests = {});
// A one-key question: the prompt with its requests, and an answer of at most one key.
std::string DoorAskKey(std::string_view prompt, const LineRequests& requests = {});
