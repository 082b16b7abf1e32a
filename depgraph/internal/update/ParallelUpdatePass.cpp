// The update pass with update() calls on the pool (UpdatePass::parallelPass).
//
// Two steps on the calling thread. The plan: the walk the serial pass makes
// over the same roots, parents first, without updating anything. It meets
// each node the serial pass would work on, in the order the serial pass
// would finish them (the plan's order), and notes for each its parent list,
// which of its parents are planned, and what the others answered at once
// (0, or 2 for a suppressed one). A cycle, or a lookup or parent list that
// throws, ends the pass there, before any update starts (the serial pass
// would have updated the nodes it finished before it met them).
//
// Then the run: a planned node is ready once its planned parents are done;
// the ready node first in the plan's order goes next. Its parents' flags,
// as the serial walk passes them on (whole to the node whose walk entered
// the parent, as to a node met again to the others), decide on the calling
// thread whether it is blocked, held back or cut off; otherwise its
// object's update() goes to the pool, and its answer comes back to the
// calling thread, which tells the listeners, records the status and makes
// its children ready. A few updates per thread are handed over ahead, in
// batches.
//
// After a throw (an update() or a listener) no further update starts: those
// handed over and not begun are taken back, those running finish and are
// recorded, and the first exception is thrown again. A node whose update
// threw is left as the serial pass leaves it.
//
// The pass's status joins the nodes' own statuses as the serial pass joins
// them (a node's, then those of the parents its walk entered), so it is the
// serial pass's whatever order the updates finished in.
#include <depgraph/contracts/LogRecord.h>
#include <depgraph/internal/graph/ParentsFirstWalk.h>
#include <depgraph/internal/update/ReadyNodes.h>
#include <depgraph/internal/update/StatusMerge.h>
#include <depgraph/internal/update/UpdatePass.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace depgraph {

namespace {

struct PlanFrame {
    NodeId node;
    std::size_t begin;
    std::size_t end;
    std::size_t next;
    std::int32_t flags;  // what the parents that answered at once answered
};

// The plan: the nodes in the order the serial pass finishes them.
struct Plan {
    std::vector<NodeId> nodes;
    std::vector<std::int32_t> flags;        // the parents' flags, as they come in
    std::vector<std::size_t> parentsBegin;  // into parents, nodes.size() + 1 entries
    std::vector<NodeId> parents;            // each node's list as the walk fetched it
    // Each planned node's place in `nodes`, by node id (kNone elsewhere):
    // the pass's memory, kept between passes, put back to kNone after each.
    std::vector<std::uint32_t>& index;
    // The planned node whose walk entered each one (kNone for a root; its
    // node id while planning, the frame of the entering node still open): the
    // serial pass joins a node's status, then those of the nodes it
    // entered, into the status of the one that entered it.
    std::vector<std::uint32_t> enteredFrom;
    std::vector<std::int32_t> answeredAtOnce;
    std::int32_t rootFlags = 0;  // what the roots answered at once
    // Each planned parent's place, as it was when the child was planned
    // (every planned parent is planned before its child); and, derived for
    // the run, each node's planned children and how many planned parents
    // it still waits for.
    std::vector<std::uint32_t> parentPlaces;
    std::vector<std::uint32_t> childrenBegin;  // counts, then offsets into children
    std::vector<std::uint32_t> children;
    std::vector<std::uint32_t> waiting;

    explicit Plan(std::vector<std::uint32_t>& memory) : index(memory) {}
    ~Plan() {
        for (const NodeId id : nodes) {
            index[id] = kNone;
        }
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    // Room for about `count` nodes: a pass over pending roots plans about
    // as many nodes as it has roots.
    void reserve(std::size_t count) {
        nodes.reserve(count);
        flags.reserve(count);
        parentsBegin.reserve(count + 1);
        enteredFrom.reserve(count);
        answeredAtOnce.reserve(count);
        childrenBegin.reserve(count + 1);
        waiting.reserve(count);
    }

    std::uint32_t indexOf(NodeId id) const { return id < index.size() ? index[id] : kNone; }
    // Only a node in `nodes` has its place set, so that the destructor puts
    // back every place set, whatever threw. `parentList` is its list as the
    // walk fetched it.
    void add(NodeId id, const NodeId* parentList, std::size_t parentCount) {
        if (index.size() <= id) {
            index.resize(std::max<std::size_t>(id + 1, index.size() * 2), kNone);
        }
        const auto k = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back(id);
        index[id] = k;
        childrenBegin.push_back(0);
        std::uint32_t planned = 0;
        for (std::size_t i = 0; i < parentCount; ++i) {
            const NodeId parent = parentList[i];
            parents.push_back(parent);
            const std::uint32_t place = indexOf(parent);
            parentPlaces.push_back(place);
            if (place != kNone) {
                ++planned;
                ++childrenBegin[place];
            }
        }
        waiting.push_back(planned);
        parentsBegin.push_back(parents.size());
    }
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    void link() {
        const std::size_t count = nodes.size();
        std::uint32_t offset = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t children = childrenBegin[k];
            childrenBegin[k] = offset;
            offset += children;
        }
        childrenBegin.push_back(offset);
        children.assign(offset, 0);
        std::vector<std::uint32_t> at(childrenBegin.begin(), childrenBegin.end() - 1);
        for (std::size_t k = 0; k < count; ++k) {
            for (std::size_t i = parentsBegin[k]; i < parentsBegin[k + 1]; ++i) {
                const std::uint32_t parent = parentPlaces[i];
                if (parent != kNone) {
                    children[at[parent]++] = static_cast<std::uint32_t>(k);
                }
            }
        }
    }
};

}  // namespace

void UpdatePass::setThreads(unsigned threads) {
    threads_ = threads == 0 ? 1 : threads;
    if (pool_ != nullptr && pool_->threads() != threads_) {
        pool_.reset();  // idle between passes: joins at once
    }
    lazy_.allowLazyPending(threads_ == 1);
}

UpdateStatus UpdatePass::parallelPass(const std::vector<NodeId>& roots, bool primaryOnly) {
    NodeGraph& graph = graph_;
    const PassScope pass(graph, graph.updatePass);
    const std::uint32_t passId = pass.id();
    if (pool_ == nullptr) {
        pool_ = std::make_unique<UpdatePool>(threads_);
    }
    UpdatePool& pool = *pool_;

    // The plan.
    Plan plan(planIndex_);
    plan.reserve(roots.size());
    plan.parentsBegin.push_back(0);
    {
        std::vector<PlanFrame> frames;
        std::vector<NodeId> list(roots);
        ParentsFirstWalk<PlanFrame> walk(frames, list);
        walk.push(kNoNode, 0);
        walk.run(
            [&](NodeId id, PlanFrame& top) {
                if (plan.indexOf(id) != Plan::kNone) {
                    return false;  // planned: a parent the run waits for
                }
                DependencyNode& node = graph[id];
                const bool root = top.node == kNoNode;
                if (!root && !node.isPending() && !node.isSuppressed() &&
                    !logRecordActive(kLogLevel)) {
                    return false;
                }
                std::int32_t result = 0;
                switch (node.startUpdate(root && primaryOnly, passId, result)) {
                    case DependencyNode::UpdateStart::Answered:
                        top.flags |= result;
                        return false;
                    case DependencyNode::UpdateStart::InProgress:
                        link_.throwCycle(id, walk.path());
                    case DependencyNode::UpdateStart::NeedsParents:
                        break;
                }
                return true;
            },
            [&](NodeId id, std::vector<NodeId>& parents) {
                if (!graph.appendCurrentParents(id, parents)) {
                    link_.appendParents(id, parents);
                }
            },
            [&](PlanFrame& done, PlanFrame* below) {
                if (below == nullptr) {
                    plan.rootFlags = done.flags;
                    return;
                }
                plan.add(done.node, list.data() + done.begin, done.end - done.begin);
                plan.flags.push_back(done.flags);
                plan.answeredAtOnce.push_back(done.flags);
                // Planned once its own frame is left: resolved below.
                plan.enteredFrom.push_back(below->node);
            });
    }
    for (std::uint32_t& from : plan.enteredFrom) {
        from = from == kNoNode ? Plan::kNone : plan.indexOf(from);
    }
    plan.link();

    // The run.
    const std::size_t count = plan.nodes.size();
    // The nodes' own results, joined; their messages by place, kept only
    // once one has one.
    std::int32_t ownResults = 0;
    std::vector<std::string> messages;
    ReadyNodes ready(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        if (plan.waiting[k] == 0) {
            ready.push(k);
        }
    }
    std::exception_ptr thrown;
    const auto note = [&](std::exception_ptr error) {
        if (!thrown) {
            thrown = std::move(error);
        }
    };
    // `k` is done: its children take its flags as the serial walk gives them.
    // The child whose walk entered it gets them whole; another child meets
    // it again later, when it answers as any node met again: 2 when
    // suppressed, its flags while still pending, 0 once up to date.
    // A node a callback suppressed before its turn answers 2, as the serial
    // walk then finds it.
    const auto finished = [&](std::uint32_t k, bool answeredAtOnce = false) {
        const DependencyNode& node = graph[plan.nodes[k]];
        std::int32_t flags = node.passResult();
        std::int32_t metAgain = node.isSuppressed() ? UpdateStatus::Suppressed
                                : node.isPending()  ? flags
                                                    : 0;
        if (answeredAtOnce) {
            flags = metAgain = node.isSuppressed() ? UpdateStatus::Suppressed : 0;
            plan.answeredAtOnce[k] |= flags;
        }
        for (std::uint32_t i = plan.childrenBegin[k]; i < plan.childrenBegin[k + 1]; ++i) {
            const std::uint32_t child = plan.children[i];
            plan.flags[child] |= plan.enteredFrom[k] == child ? flags : metAgain;
            if (--plan.waiting[child] == 0) {
                ready.push(child);
            }
        }
    };
    // The object's answer (or "Object not found.") for `k`.
    const auto complete = [&](std::uint32_t k, UpdateStatus&& answer) {
        const NodeId id = plan.nodes[k];
        try {
            const std::uint32_t stamp = graph.pool.newUpdateStamp();
            UpdateStatus own = graph[id].endFinish(std::move(answer), plan.flags[k], passId, stamp);
            afterOwnUpdate(id, own, stamp);
            ownResults |= own.result;
            if (!own.message.empty()) {
                if (messages.empty()) {
                    messages.resize(count);
                }
                messages[k] = std::move(own.message);
            }
            finished(k);
        } catch (...) {
            note(std::current_exception());
        }
    };
    while (!thrown && (!ready.empty() || pool.outstanding() > 0)) {
        // Short updates go over in batches, but never fewer batches than
        // threads while the ready nodes allow.
        const std::size_t batch =
            std::min(pool.batchSize(), std::max<std::size_t>(1, ready.size() / pool.threads()));
        while (!thrown && !ready.empty() && pool.canSubmit()) {
            const std::uint32_t k = ready.pop();
            const NodeId id = plan.nodes[k];
            DependencyNode& node = graph[id];
            if (node.isSuppressed()) {
                finished(k, /*answeredAtOnce=*/true);
                continue;
            }
            const std::size_t begin = plan.parentsBegin[k];
            const std::size_t end = plan.parentsBegin[k + 1];
            const bool cutOff = link_.changeCutoff() && node.isPendingThroughAncestorsOnly() &&
                                parentsUnchangedSince(node, plan.parents, begin, end);
            if (!node.beginFinish(plan.flags[k], passId, cutOff, /*keepStates=*/true)) {
                finished(k);
            } else if (!node.hasUpdateable()) {
                complete(k, UpdateStatus(UpdateStatus::Error, "Object not found."));
            } else {
                try {
                    pool.submit(id, node.updateable(), batch);
                } catch (...) {
                    note(std::current_exception());
                }
            }
        }
        if (!thrown && pool.outstanding() > 0) {
            UpdatePool::Finished answer = pool.collect();
            const std::uint32_t k = plan.indexOf(answer.node);
            if (!answer.begun) {
                // Stopped by a throw on another thread, not yet collected:
                // untouched, as an update taken back.
            } else if (answer.error) {
                note(std::move(answer.error));  // left as a throwing update leaves it
            } else {
                complete(k, std::move(answer.answer));
            }
        }
    }
    if (thrown) {
        // No further update starts: those handed over and not begun are taken
        // back (untouched, as nodes the pass never reached); those running
        // finish and are recorded.
        pool.withdraw();
        while (pool.outstanding() > 0) {
            UpdatePool::Finished answer = pool.collect();
            if (answer.begun && !answer.error) {
                complete(plan.indexOf(answer.node), std::move(answer.answer));
            }
        }
        std::rethrow_exception(thrown);
    }
    // The flags join in any order. The messages join as the serial pass
    // joins them: each node's, then those of the nodes its walk entered, in
    // the order it entered them; the roots' in order.
    UpdateStatus status;
    status.result = plan.rootFlags | ownResults;
    for (const std::int32_t flags : plan.answeredAtOnce) {
        status.result |= flags;
    }
    if (messages.empty()) {
        return status;
    }
    std::vector<std::uint32_t> enteredBegin(count + 2, 0);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t from = plan.enteredFrom[k];
        ++enteredBegin[(from == Plan::kNone ? count : from) + 1];
    }
    for (std::size_t k = 0; k <= count; ++k) {
        enteredBegin[k + 1] += enteredBegin[k];
    }
    std::vector<std::uint32_t> entered(count);
    std::vector<std::uint32_t> at(enteredBegin.begin(), enteredBegin.end() - 1);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t from = plan.enteredFrom[k];
        entered[at[from == Plan::kNone ? count : from]++] = k;
    }
    std::vector<std::uint32_t> stack;
    for (std::uint32_t i = enteredBegin[count + 1]; i-- > enteredBegin[count];) {
        stack.push_back(entered[i]);
    }
    while (!stack.empty()) {
        const std::uint32_t k = stack.back();
        stack.pop_back();
        mergeInto(status, UpdateStatus(0, std::move(messages[k])));
        for (std::uint32_t i = enteredBegin[k + 1]; i-- > enteredBegin[k];) {
            stack.push_back(entered[i]);
        }
    }
    return status;
}

}  // namespace depgraph
