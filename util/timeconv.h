// Time of day as seconds since midnight.
#pragma once
#include <cstdint>
#include <string_view>

// Seconds since midnight of an hh:mm:ss text (characters taken without any test).
int32_t TimeToSeconds(std::string_view t);
