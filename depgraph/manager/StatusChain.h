// StatusChain: statuses whose messages are joined without copying.
//
// An update pass merges every node's status into its children's, so along a
// chain each message would be copied once per descendant. A StatusChain
// keeps each message once, as a piece in a list, and joins lists in
// constant time; the text is put together once, at the end of the pass.
//
// Internal to the library.
#pragma once

#include <depgraph/node/UpdateStatus.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace depgraph {

class StatusChain {
public:
    // A status held by the chain: its flags and a list of message pieces.
    // Each Status is consumed by at most one join().
    struct Status {
        std::int32_t result = 0;
        std::size_t head = kNone;
        std::size_t tail = kNone;
    };

    // The chain's copy of `status`; takes over its message.
    Status hold(UpdateStatus&& status);
    // `first` then `second` by the merge rule of UpdateStatus.
    Status join(Status first, Status second);
    // The plain status: flags and the pieces' text, one line feed between.
    UpdateStatus release(Status status) const;

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct Piece {
        std::string text;
        std::size_t next = kNone;
        bool lineFeedBefore = false;
    };
    std::vector<Piece> pieces_;
};

}  // namespace depgraph
