// mergeInto: UpdateStatus::merge without the copy.
//
// Passes fold many statuses into one; merging in place keeps that linear in
// the total length of the messages.
#pragma once

#include <depgraph/node/UpdateStatus.h>

namespace depgraph {

// into = into.merge(other), appending to into's message in place.
void mergeInto(UpdateStatus& into, const UpdateStatus& other);

}  // namespace depgraph
