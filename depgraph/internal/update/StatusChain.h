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
#include <utility>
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

    // The chain's copy of `status`; takes over its message. Inline, with
    // join(): an update pass calls both once per edge, mostly on statuses
    // without a message.
    Status hold(UpdateStatus&& status) {
        Status held;
        held.result = status.result;
        if (!status.message.empty()) {
            held.head = held.tail = holdMessage(std::move(status.message));
        }
        return held;
    }
    // `first` then `second` by the merge rule of UpdateStatus.
    Status join(Status first, Status second) {
        Status joined;
        joined.result = first.result | second.result;
        if (first.head == kNone) {
            joined.head = second.head;
            joined.tail = second.tail;
        } else if (second.head == kNone) {
            joined.head = first.head;
            joined.tail = first.tail;
        } else {
            link(first.tail, second.head);
            joined.head = first.head;
            joined.tail = second.tail;
        }
        return joined;
    }
    // The plain status: flags and the pieces' text, one line feed between.
    // Inline for a status without a message, which most passes end with.
    UpdateStatus release(Status status) const {
        if (status.head == kNone) {
            UpdateStatus released;
            released.result = status.result;
            return released;
        }
        return releaseText(status);
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct Piece {
        std::string text;
        std::size_t next = kNone;
        bool lineFeedBefore = false;
    };
    // A new piece holding `text`; returns its index.
    std::size_t holdMessage(std::string&& text);
    // release() for a status with at least one piece.
    UpdateStatus releaseText(Status status) const;
    // Puts the piece `second` after the piece `first`, a line feed between.
    void link(std::size_t first, std::size_t second) {
        pieces_[first].next = second;
        pieces_[second].lineFeedBefore = true;
    }

    std::vector<Piece> pieces_;
};

}  // namespace depgraph
