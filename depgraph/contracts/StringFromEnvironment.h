// StringFromEnvironment: one environment variable, read when first needed.
//
// The variable is read by checkEnv() the first time its status or value is
// asked for; the answer is kept for the object's life, so later changes to
// the environment are not seen. A variable that is set but empty counts as
// present with an empty value.
//
// This header stands in for the environment-tools library.
#pragma once

#include <depgraph/contracts/ContractsExport.h>

#include <string>

class DEPGRAPH_CONTRACTS_EXPORT StringFromEnvironment {
public:
    enum class Status { NotRead, Absent, Present };

    explicit StringFromEnvironment(const std::string& variableName);
    ~StringFromEnvironment();

    // Whether the variable is set; reads it first if no answer is held yet.
    Status status() const {
        if (status_ == Status::NotRead) {
            checkEnv();
        }
        return status_;
    }

    // The variable's text ("" when absent); reads it first if needed.
    const std::string& value() const {
        if (status_ == Status::NotRead) {
            checkEnv();
        }
        return value_;
    }

    const std::string& variableName() const { return name_; }

private:
    void checkEnv() const;

    std::string name_;
    mutable Status status_ = Status::NotRead;
    mutable std::string value_;
};
