#include "quorvane.h"

// The report writer comes with its own change.
int output(long, long, long) { return 0; }
