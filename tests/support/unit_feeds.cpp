// Test programs whose pages and stores read the NMEA 2000 bus monitor and
// the sonar run with those reads wired as start-up wires them, from before
// their first test on.
#include <gtest/gtest.h>

#include "app/wiring/start_hooks.h"

namespace {

class tUnitFeeds : public ::testing::Environment {
public:
    void SetUp() override { InstallBusAndSonarFeeds(); }
};

[[maybe_unused]] ::testing::Environment* const gUnitFeeds = ::testing::AddGlobalTestEnvironment(new tUnitFeeds);

}  // namespace
