// writeLogRecord: the library's one way to write a log record.
//
//   writeLogRecord(5, "pending for ", node, " is ", pending);
//
// writes the header only when the record's logger is active, then every body
// item (also when inactive, into a stream that drops them), then std::endl.
// The Logger is destroyed on every path, also when an insertion throws.
#pragma once

#include <depgraph/contracts/Logger.h>

#include <ostream>

namespace depgraph {

// Every record the library writes uses this level.
inline constexpr int kLogLevel = 5;

template <typename Header, typename... Body>
void writeLogRecord(int level, const Header& header, const Body&... body) {
    kernel::logging::Logger logger(level);
    if (logger.isActive()) {
        logger.stream << header;
    }
    if constexpr (sizeof...(body) > 0) {
        (logger.stream << ... << body);
    }
    logger.stream << std::endl;
}

}  // namespace depgraph
