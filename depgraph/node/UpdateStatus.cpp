#include <depgraph/node/UpdateStatus.h>

#include <stdexcept>
#include <utility>

UpdateStatus::UpdateStatus() = default;

UpdateStatus::UpdateStatus(int result, std::string message)
    : result(result), message(std::move(message)) {}

UpdateStatus UpdateStatus::NOK(int result, std::string message) {
    if ((result & (Suppressed | Error)) == 0) {
        throw std::runtime_error(
            "Result passed to UpdateStatus::*NOK* indicates non-error status!");
    }
    return UpdateStatus(result, std::move(message));
}

UpdateStatus UpdateStatus::merge(const UpdateStatus& other) const {
    UpdateStatus merged(result | other.result, message);
    if (!merged.message.empty() && !other.message.empty()) {
        merged.message += '\n';
    }
    merged.message += other.message;
    return merged;
}
