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
#include <depgraph/internal/update/ParallelPlan.h>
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
    ParallelPlan plan(planIndex_);
    plan.reserve(roots.size());
    {
        std::vector<PlanFrame> frames;
        std::vector<NodeId> list(roots);
        ParentsFirstWalk<PlanFrame> walk(frames, list);
        walk.push(kNoNode, 0);
        walk.run(
            [&](NodeId id, PlanFrame& top) {
                if (plan.indexOf(id) != ParallelPlan::kNone) {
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
                link_.appendParents(id, parents);
            },
            [&](PlanFrame& done, PlanFrame* below) {
                if (below == nullptr) {
                    plan.answeredAtOnce |= done.flags;
                    return;
                }
                // Planned once its own frame is left; the node that entered
                // it is resolved below.
                plan.add(done.node, list.data() + done.begin, done.end - done.begin, done.flags,
                         below->node);
            });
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
        if (plan.nodes[k].waiting == 0) {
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
        PlannedNode& planned = plan.nodes[k];
        const DependencyNode& node = graph[planned.id];
        std::int32_t flags = node.passResult();
        std::int32_t metAgain = node.isSuppressed() ? UpdateStatus::Suppressed
                                : node.isPending()  ? flags
                                                    : 0;
        if (answeredAtOnce) {
            flags = metAgain = node.isSuppressed() ? UpdateStatus::Suppressed : 0;
            plan.answeredAtOnce |= flags;
        }
        for (std::uint32_t i = planned.childrenBegin; i < planned.childrenEnd; ++i) {
            const std::uint32_t child = plan.children[i];
            PlannedNode& next = plan.nodes[child];
            next.flags |= planned.enteredFrom == child ? flags : metAgain;
            if (--next.waiting == 0) {
                ready.push(child);
            }
        }
    };
    // The object's answer (or "Object not found.") for `k`.
    const auto complete = [&](std::uint32_t k, UpdateStatus&& answer) {
        const NodeId id = plan.nodes[k].id;
        try {
            const std::uint32_t stamp = graph.pool.newUpdateStamp();
            UpdateStatus own =
                graph[id].endFinish(std::move(answer), plan.nodes[k].flags, passId, stamp);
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
            const PlannedNode& planned = plan.nodes[k];
            const NodeId id = planned.id;
            DependencyNode& node = graph[id];
            if (node.isSuppressed()) {
                finished(k, /*answeredAtOnce=*/true);
                continue;
            }
            const bool cutOff =
                link_.changeCutoff() && node.isPendingThroughAncestorsOnly() &&
                parentsUnchangedSince(node, plan.parents, planned.parentsBegin, planned.parentsEnd);
            if (!node.beginFinish(planned.flags, passId, cutOff, /*keepStates=*/true)) {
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
    status.result = plan.answeredAtOnce | ownResults;
    if (messages.empty()) {
        return status;
    }
    std::vector<std::uint32_t> enteredBegin(count + 2, 0);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t from = plan.nodes[k].enteredFrom;
        ++enteredBegin[(from == ParallelPlan::kNone ? count : from) + 1];
    }
    for (std::size_t k = 0; k <= count; ++k) {
        enteredBegin[k + 1] += enteredBegin[k];
    }
    std::vector<std::uint32_t> entered(count);
    std::vector<std::uint32_t> at(enteredBegin.begin(), enteredBegin.end() - 1);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t from = plan.nodes[k].enteredFrom;
        entered[at[from == ParallelPlan::kNone ? count : from]++] = k;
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
