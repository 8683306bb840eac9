#pragma once

#include "Options.h"

namespace gkhost
{
// Does what the options ask; returns the process exit status.
int runHost (const Options& options);
} // namespace gkhost
