// The logging stand-in: when a record is active, and where it goes.
#include <depgraph/depgraph.h>

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

namespace {

using kernel::logging::Logger;

// Restores the facility's settings after each test.
class LoggerTest : public ::testing::Test {
protected:
    // The settings are static and shared by the whole process, so they are saved before the test
    // body changes them.
    LoggerTest()
        : initialized_(Logger::s_initialized),
          verbosity_(Logger::s_verbosity),
          output_(Logger::s_output) {}
    // Runs even when a test stops early, so a pointer to a test's local stream does not outlive
    // that test in the settings.
    ~LoggerTest() override {
        Logger::s_initialized = initialized_;
        Logger::s_verbosity = verbosity_;
        Logger::s_output = output_;
    }

private:
    bool initialized_;
    int verbosity_;
    std::ostream* output_;
};

TEST_F(LoggerTest, StartsUninitialisedAtVerbosityZeroWritingToClog) {
    // Holds in a shared process because the fixture undoes what other tests here set.
    EXPECT_FALSE(Logger::s_initialized);
    EXPECT_EQ(Logger::s_verbosity, 0);
    EXPECT_EQ(Logger::s_output, &std::clog);
}

struct ActiveCase {
    bool initialized;
    int verbosity;
    int level;
    bool active;
};

TEST_F(LoggerTest, IsActiveWhenInitialisedAndVerbosityReachesTheLevel) {
    // A record is active when the facility is initialised, the verbosity is at least 1 and the
    // level does not exceed it. Verbosity 0 with level -1 is therefore inactive, while verbosity 1
    // with level -7 is active. The INT_MAX and INT_MIN row would overflow if the two were
    // subtracted instead of compared.
    const ActiveCase cases[] = {
        {false, 5, 5, false},       {true, 0, 0, false},  {true, 0, -1, false},
        {true, -3, -5, false},      {true, 1, 1, true},   {true, 5, 5, true},
        {true, 4, 5, false},        {true, 6, 5, true},   {true, 1, -7, true},
        {true, INT_MAX, INT_MIN, true}, {true, 1, INT_MAX, false},
    };
    for (const ActiveCase& c : cases) {
        Logger::s_initialized = c.initialized;
        Logger::s_verbosity = c.verbosity;
        const Logger logger(c.level);
        EXPECT_EQ(logger.level, c.level);
        EXPECT_EQ(logger.isActive(), c.active)
            << "initialized " << c.initialized << " verbosity " << c.verbosity << " level "
            << c.level;
    }
}

TEST_F(LoggerTest, ActiveRecordsGoToTheOutputExactlyAsWritten) {
    std::ostringstream output;
    Logger::s_output = &output;
    Logger::s_initialized = true;
    Logger::s_verbosity = 5;
    {
        // The inner scopes end both loggers before the output is read, so the check does not
        // depend on when a record is written.
        Logger logger(5);
        logger.stream << "header " << 42u << ' ' << true << std::endl;
    }
    {
        // Level 6 is one above the verbosity, so this text must not reach the output.
        Logger quiet(6);
        quiet.stream << "dropped" << std::endl;
    }
    // No prefix is added, and true prints as 1, the stream's default format.
    EXPECT_EQ(output.str(), "header 42 1\n");
}

}  // namespace
