// RefreshModes: how a manager refreshes: incrementally or over every node,
// with or without the change cutoff. Copied with the manager.
//
// Internal to the library.
#pragma once

namespace depgraph {

// The two refresh settings of one manager.
class RefreshModes {
public:
    // `lazyBarred` is the manager's bar on lazy pending passes (see
    // ManagerCore::lazyBarred_).
    explicit RefreshModes(bool& lazyBarred) : lazyBarred_(lazyBarred) {}
    // The settings of `other`, for a copy of its manager barred by `lazyBarred`.
    RefreshModes(const RefreshModes& other, bool& lazyBarred)
        : incremental_(other.incremental_),
          changeCutoff_(other.changeCutoff_),
          lazyBarred_(lazyBarred) {}
    RefreshModes(const RefreshModes&) = delete;
    RefreshModes& operator=(const RefreshModes&) = delete;

    void setIncrementalRefresh(bool on) { incremental_ = on; }
    bool incrementalRefresh() const { return incremental_; }
    // Switched on, the cutoff judges by stamps that the passes since it was
    // off left unrecorded (LazyPendingPass): no lazy pass until a store walk.
    void setChangeCutoff(bool on) {
        lazyBarred_ = lazyBarred_ || (on && !changeCutoff_);
        changeCutoff_ = on;
    }
    bool changeCutoff() const { return changeCutoff_; }

private:
    bool incremental_ = false;
    bool changeCutoff_ = false;
    bool& lazyBarred_;
};

}  // namespace depgraph
