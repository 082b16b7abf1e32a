/*
 * Fills the cached answer through mutable members, which is how the const accessors can trigger
 * the lookup on demand.
 */
#include <depgraph/contracts/StringFromEnvironment.h>

#include <cstdlib>

StringFromEnvironment::StringFromEnvironment(const std::string& variableName)
    : name_(variableName) {}

StringFromEnvironment::~StringFromEnvironment() = default;

void StringFromEnvironment::checkEnv() const {
    const char* text = std::getenv(name_.c_str());
    if (text == nullptr) {
        status_ = Status::Absent;
        value_.clear();
    } else {
        status_ = Status::Present;
        // Copied, since a later setenv or putenv may invalidate the text getenv points to.
        value_ = text;
    }
}
