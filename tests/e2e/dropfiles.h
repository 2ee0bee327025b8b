// Moved to tests/support; kept so test files written against the old place still build.
#pragma once
#include "support/dropfiles.h"
