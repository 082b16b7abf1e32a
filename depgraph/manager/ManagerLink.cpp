/*
 * Lets nested passes share one id: the scope finding zero sets it and later clears it.
 */
#include <depgraph/manager/ManagerLink.h>

#include <depgraph/node/VisitMark.h>

namespace depgraph {

PassScope::PassScope(std::uint64_t& slot) : slot_(slot), owner_(slot == 0) {
    if (owner_) {
        slot_ = newPassId();
    }
}

PassScope::~PassScope() {
    if (owner_) {
        slot_ = 0;
    }
}

}  // namespace depgraph
