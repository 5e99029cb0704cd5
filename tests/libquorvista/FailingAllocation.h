#pragma once
// A test program linking FailingAllocation.cpp replaces the global allocation functions, so that a
// test can make one allocation fail as it would when memory runs out.

// The next throwing operator new on this thread raises std::bad_alloc; those after it succeed.
void FailNextAllocation();
