// The views of these tests find the program's parts installed.
#include "tests/ProgramPartsEnvironment.h"
