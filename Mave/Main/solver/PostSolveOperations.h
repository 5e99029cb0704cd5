#pragma once
// Flex solving, which the steps after a solve call; until the flex subsystem provides it, it does
// nothing.

// Solves flex flex (-1 every flex) and stores each one's RMS error in flex field 13: nothing here.
class FlexAccess {
  public:
    void SolveFlex(int flex);
};
