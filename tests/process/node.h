// The test suites' names for the launcher of the real door (tests/support/launcher.h). The
// launcher keeps its names in a namespace so the benchmark can build its own Installation and
// Node on top of it.
#pragma once
#include "testkit/launcher.h"

using kit::Installation;
using kit::kDoorSocketFd;
using kit::LaunchOptions;
using kit::LineMode;
using kit::LoopbackPair;
using kit::Node;
using kit::Slack;
using kit::WithoutEscapes;
