// The pruners that remove unreferenced nodes.
#include <depgraph/internal/core/ManagerCore.h>

namespace depgraph {

bool ManagerCore::pruneNodes() {
    // Cleared on every way out, also when a pruner throws.
    struct PruningFlag {
        explicit PruningFlag(bool& flag) : flag(flag) { flag = true; }
        ~PruningFlag() { flag = false; }
        bool& flag;
    } pruning(pruning_);

    return registrations_.prune();
}

}  // namespace depgraph
