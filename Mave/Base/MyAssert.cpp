/*
 * Receives the texts of failed assertions and lets the caller run on.
 */
#include "Mave/Base/MyAssert.h"

int myAssert_imp(const char*) { return 0; }
