#pragma once

// The palette lives with the look and feel; this include keeps older includes compiling.
#include "editor/look/GkColours.h"
