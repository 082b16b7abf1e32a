// writeLogRecord: the library's one way to write a log record.
//
//   writeLogRecord(5, "pending for ", node, " is ", pending);
//
// writes the header only when the record's logger is active, then every body
// item, then std::endl. An inactive logger's stream drops everything it is
// given; since inserting into a stream that has failed does nothing, the
// body is not even formatted then, which keeps records that nobody reads
// nearly free. The Logger is destroyed on every path, also when an insertion
// throws.
#pragma once

#include <depgraph/contracts/Logger.h>

#include <ostream>

namespace depgraph {

// Every record the library writes uses this level.
inline constexpr int kLogLevel = 5;

template <typename Header, typename... Body>
void writeLogRecord(int level, const Header& header, const Body&... body) {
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

}  // namespace depgraph
