// UpdateStatus: what an update reports.
//
// A set of result flags and a message. Statuses are combined with merge():
// the flags are OR-ed and the messages joined with one line feed when both
// are non-empty, the first operand's text first.
#pragma once

#include <depgraph/Export.h>

#include <cstdint>
#include <string>

// What an update reports: result flags and a message, combined with merge().
struct DEPGRAPH_EXPORT UpdateStatus {
    enum : std::int32_t {
        Updated = 1,     // the object changed; its update listeners are told
        Suppressed = 2,  // held back because the node or an ancestor is suppressed
        Error = 4,       // the update failed
    };

    std::int32_t result = 0;
    std::string message;

    // Result 0, empty message.
    UpdateStatus();
    UpdateStatus(int result, std::string message);

    // A status that is not OK. Throws std::runtime_error when `result` carries
    // neither Suppressed nor Error.
    static UpdateStatus NOK(int result, std::string message = "");

    // This status followed by `other`; neither operand changes.
    UpdateStatus merge(const UpdateStatus& other) const;
};
