/*
 * Links message pieces by their index in pieces_, so joining moves no text and indices stay valid
 * when the vector grows. A Status therefore means something only to the chain that made it.
 */
#include <depgraph/manager/StatusChain.h>

#include <utility>

namespace depgraph {

StatusChain::Status StatusChain::hold(UpdateStatus&& status) {
    Status held;
    held.result = status.result;
    // An empty message gets no piece, so join() adds no line feed for it.
    if (!status.message.empty()) {
        held.head = held.tail = pieces_.size();
        pieces_.push_back(Piece{std::move(status.message), kNone, false});
    }
    return held;
}

StatusChain::Status StatusChain::join(Status first, Status second) {
    Status joined;
    joined.result = first.result | second.result;
    if (first.head == kNone) {
        joined.head = second.head;
        joined.tail = second.tail;
    } else if (second.head == kNone) {
        joined.head = first.head;
        joined.tail = first.tail;
    } else {
        // Splices the second list after the first: joining pieces 0 and 1 sets next of 0 to 1 and
        // marks 1, which release() writes as "a\nb".
        pieces_[first.tail].next = second.head;
        pieces_[second.head].lineFeedBefore = true;
        joined.head = first.head;
        joined.tail = second.tail;
    }
    return joined;
}

UpdateStatus StatusChain::release(Status status) const {
    // Measured first so the text is allocated once: "ab" and "c" need 2 + 1 + 1 = 4.
    std::size_t length = 0;
    for (std::size_t at = status.head; at != kNone; at = pieces_[at].next) {
        length += pieces_[at].text.size() + (pieces_[at].lineFeedBefore ? 1 : 0);
    }
    UpdateStatus released;
    released.result = status.result;
    released.message.reserve(length);
    for (std::size_t at = status.head; at != kNone; at = pieces_[at].next) {
        if (pieces_[at].lineFeedBefore) {
            released.message += '\n';
        }
        released.message += pieces_[at].text;
    }
    return released;
}

}  // namespace depgraph
