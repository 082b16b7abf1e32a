// writeLogRecord: the library's one way to write a log record.
//
//   writeLogRecord(5, "pending for ", node, " is ", pending);
//
// writes the header only when the record's logger is active, then every body
// item, then std::endl. An inactive logger's stream drops everything it is
// given, so an inactive record is not even made: the settings are checked
// first, which keeps records that nobody reads nearly free on the passes'
// hot paths. The Logger is destroyed on every path, also when an insertion
// throws.
#pragma once

#include <depgraph/contracts/Logger.h>

#include <ostream>

namespace depgraph {

// Every record the library writes uses this level.
inline constexpr int kLogLevel = 5;

// Whether a record of `level` would be active (Logger::isActive()), read
// from the facility's settings without making a record.
inline bool logRecordActive(int level) {
    using kernel::logging::Logger;
    return Logger::s_initialized && Logger::s_verbosity >= 1 && Logger::s_verbosity >= level;
}

// The record itself, made only when it is active. Kept out of line, so that
// what every call site pays for a record nobody reads is the check above.
template <typename Header, typename... Body>
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline, cold))
#endif
void writeActiveLogRecord(int level, const Header& header, const Body&... body) {
    kernel::logging::Logger logger(level);
    if (!logger.stream.good()) {
        return;
    }
    if (logger.isActive()) {
        logger.stream << header;
    }
    if constexpr (sizeof...(body) > 0) {
        (logger.stream << ... << body);
    }
    logger.stream << std::endl;
}

template <typename Header, typename... Body>
inline void writeLogRecord(int level, const Header& header, const Body&... body) {
    // An inactive record's stream drops all it is given: nothing to make.
    if (logRecordActive(level)) {
        writeActiveLogRecord(level, header, body...);
    }
}

}  // namespace depgraph
