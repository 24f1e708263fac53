#include "app/startup.h"

int TarnvaleMain(int, char**) { return 0; }
