// The test suites' names for the launcher of the real door in tests/support.
#pragma once
#include "support/launcher.h"
using kit::Installation;
using kit::kDoorSocketFd;
using kit::LaunchOptions;
using kit::LineMode;
using kit::LoopbackPair;
using kit::Node;
using kit::Slack;
using kit::WithoutEscapes;
