/*
 * Handles only statuses with a message, for hold() and release(): stores each text as a piece,
 * then walks the list to build one string.
 */
#include <depgraph/internal/update/StatusChain.h>

#include <utility>

namespace depgraph {

std::size_t StatusChain::holdMessage(std::string&& text) {
    pieces_.push_back(Piece{std::move(text), kNone, false});
    // An index, unlike a pointer, stays valid when pieces_ reallocates.
    return pieces_.size() - 1;
}

UpdateStatus StatusChain::releaseText(Status status) const {
    // Measured first so the appends need no regrowth: "ab" then "c" takes 2 + 1 + 1 = 4.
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
