#include <depgraph/contracts/Logger.h>

#include <iostream>
#include <ostream>

namespace kernel::logging {

namespace {

// A stream without a buffer: every insertion fails its sentry and returns at
// once. One per thread, because a failed insertion writes the stream's state.
std::ostream& droppingStream() {
    thread_local std::ostream stream(nullptr);
    return stream;
}

bool isActiveAt(int level) {
    return Logger::s_initialized && Logger::s_verbosity >= 1 && Logger::s_verbosity >= level;
}

}  // namespace

bool Logger::s_initialized = false;
int Logger::s_verbosity = 0;
std::ostream* Logger::s_output = &std::clog;

Logger::Logger(int level)
    : level(level),
      stream(isActiveAt(level) && s_output != nullptr ? *s_output : droppingStream()) {}

Logger::~Logger() = default;

bool Logger::isActive() const { return isActiveAt(level); }

}  // namespace kernel::logging
