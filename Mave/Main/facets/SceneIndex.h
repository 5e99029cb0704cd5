#pragma once
// Indexes of scene entities: a shot is child ShInt of root table 1, a camera or moving object child
// Pint of root table 3, a mesh child Mint of root table 4.

typedef int ShInt;
typedef int Pint;
typedef int Mint;
