// The tests' helper for a missing oracle (tests/support/oracle.h): a failure
// where CI is set, a skip elsewhere.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/oracle.h"

namespace {

// Sets the CI variable (null: unset) for the life of the object.
class tCiVariable {
public:
    explicit tCiVariable(const char* value)
    {
        if (const char* old = std::getenv("CI")) mOld = old;
        if (value != nullptr) setenv("CI", value, 1);
        else unsetenv("CI");
    }
    ~tCiVariable()
    {
        if (mOld) setenv("CI", mOld->c_str(), 1);
        else unsetenv("CI");
    }

private:
    std::optional<std::string> mOld;
};

void CheckWithoutItsOracle()
{
    ORACLE_MISSING() << "the checker is not installed";
}

TEST(OracleMissing, CiValuesThatRequireEveryOracle)
{
    const struct {
        const char* value;
        bool required;
    } cases[] = {{nullptr, false}, {"", false}, {"false", false}, {"0", false}, {"true", true}, {"1", true}};
    for (const auto& c : cases) {
        const tCiVariable ci(c.value);
        EXPECT_EQ(OraclesRequired(), c.required) << (c.value != nullptr ? c.value : "(unset)");
    }
}

TEST(OracleMissing, FailsInCiWithItsReason)
{
    const tCiVariable ci("true");
    EXPECT_FATAL_FAILURE(CheckWithoutItsOracle(), "the checker is not installed");
}

}  // namespace
