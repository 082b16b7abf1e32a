/*
 * Builds statuses and combines them; merge() copies its left operand and leaves the work to
 * mergeInto(), which changes its first argument in place.
 */
#include <depgraph/node/UpdateStatus.h>

#include <depgraph/internal/update/StatusMerge.h>

#include <stdexcept>
#include <utility>

UpdateStatus::UpdateStatus() = default;

UpdateStatus::UpdateStatus(int result, std::string message)
    : result(result), message(std::move(message)) {}

UpdateStatus UpdateStatus::NOK(int result, std::string message) {
    // The mask is 2 | 4 = 6, so a result of 1 throws while 3 (Updated and Suppressed) passes.
    if ((result & (Suppressed | Error)) == 0) {
        throw std::runtime_error(
            "Result passed to UpdateStatus::*NOK* indicates non-error status!");
    }
    return UpdateStatus(result, std::move(message));
}

UpdateStatus UpdateStatus::merge(const UpdateStatus& other) const {
    UpdateStatus merged(*this);
    depgraph::mergeInto(merged, other);
    return merged;
}

namespace depgraph {

void mergeInto(UpdateStatus& into, const UpdateStatus& other) {
    // Comes before the early return, so a status without a message still contributes its flags.
    into.result |= other.result;
    if (other.message.empty()) {
        return;
    }
    if (!into.message.empty()) {
        into.message += '\n';
    }
    into.message += other.message;
}

}  // namespace depgraph
