// Creates the one colour-map manager before any test runs, as the core's start-up does: scenes made in
// the tests open shot caches, whose frame descriptions need it.
#include <gtest/gtest.h>

#include "Mave/Main/preproc/ColorMapManager.h"

namespace {

class ColorMapManagerEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!colormap_manager) colormap_manager = new ColorMapManager;
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new ColorMapManagerEnvironment);

}  // namespace
