// kernel::logging::Logger: a leveled logger, one object per log record.
//
// A record is written by constructing a Logger with its level, writing the
// header to `stream` only when isActive(), writing the body to `stream`
// always, ending it with std::endl and letting the Logger go. An active
// record goes straight to *s_output; an inactive one goes to a stream that
// drops everything, so formatting its body costs a failed check per item and
// allocates nothing.
//
// This header stands in for the logging library that hosts already use.
#pragma once

#include <depgraph/contracts/ContractsExport.h>

#include <iosfwd>

namespace kernel::logging {

// A leveled logger: each object writes one log record while it lives. Not
// copyable; lives on the stack for the record only.
class DEPGRAPH_CONTRACTS_EXPORT Logger {
public:
    explicit Logger(int level);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // True when the facility is set up and the verbosity reaches this record's
    // level: s_initialized && s_verbosity >= 1 && s_verbosity >= level.
    bool isActive() const;

    int level;
    std::ostream& stream;

    static bool s_initialized;       // false until the host sets it
    static int s_verbosity;          // 0 until the host sets it
    static std::ostream* s_output;   // where active records go; &std::clog by default
};

}  // namespace kernel::logging
