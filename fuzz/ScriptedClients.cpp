// The scripted clients: how each reads its script from the input and what it
// does when the manager calls it.
#include "ScriptedClients.h"

#include "FuzzWorld.h"

namespace fuzzhost {

namespace {

// Plays the manager's clients from bytes of the fuzz input. Each client's read takes its settings
// and a Script in a fixed byte order. When the manager calls the client, the script runs before
// the answer is settled, and it may throw or call back into a manager through World. A throw
// therefore leaves the client's own answer unused. A listener must be read before it is called,
// since it has no answers until then. The counter below is shared by all scripts in the process.
std::uint64_t callCount = 0;

}  // namespace

std::uint64_t clientCalls() { return callCount; }

void Script::read(FuzzInput& in, const World& world) {
    const std::size_t count = in.below(4);
    for (std::size_t i = 0; i < count; ++i) {
        Action action;
        action.trigger = in.byte();
        // The low seven bits pick the kind and the top bit is swallow, so every byte gives a valid
        // action. For example, 0x93 has low bits 19, and 19 % 14 is 5, which is Suppress with
        // swallow set.
        const std::uint8_t kind = in.byte();
        action.kind = static_cast<Action::Kind>((kind & 0x7f) % Action::KindCount);
        action.swallow = (kind & 0x80) != 0;
        action.slot = in.byte();
        action.code = in.byte();
        action.node = world.readNode(in);
        actions_.push_back(action);
    }
}

void Script::run(World& world, const CallContext& context) {
    // Counted before the benign check, so client calls made during a probe show up in
    // clientCalls() too.
    ++callCount;
    // Calls made while the world is benign (a probe) do not count, so the
    // script's timeline is that of the input's own operations.
    if (world.benign()) {
        return;
    }
    // The number is taken before any action runs, so a nested call of the same client gets the
    // next one. It also advances when actions are not allowed, which keeps later triggers on their
    // calls.
    const std::uint32_t call = calls_++;
    if (actions_.empty() || !world.actionsAllowed()) {
        return;
    }
    for (const Action& action : actions_) {
        // Several actions may fire on one call, in the order read; one that throws skips the rest.
        // A trigger of 5 fires on call 5 only, while 130 fires on calls 0, 3, 6 and so on.
        if (action.firesOn(call)) {
            world.perform(action, context);
        }
    }
}

UpdateStatus readStatus(FuzzInput& in, const World& world) {
    // Read in its own statement because the order in which function arguments are evaluated is
    // unspecified, and the same input must give the same status with every compiler.
    const std::int32_t result = in.i32();
    return UpdateStatus(result, world.string(in.byte()));
}

void ScriptedObject::read(FuzzInput& in) {
    parents = world_.readNodes(in, 8);
    // At least one answer, since update() takes a remainder by the number of answers.
    const std::size_t count = 1 + in.below(4);
    answers_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        answers_.push_back(readStatus(in, world_));
    }
    onUpdate_.read(in, world_);
    onParents_.read(in, world_);
}

UpdateStatus ScriptedObject::update() {
    onUpdate_.run(world_, {&identity_, &parents});
    // Answers repeat in a cycle: with three of them, the fourth update gets the first again. An
    // update whose script throws does not use one up.
    return answers_[updates_++ % answers_.size()];
}

std::vector<NodeInfo> ScriptedObject::getParentInfos() {
    onParents_.run(world_, {&identity_, &parents});
    // Recorded after the script, so a call that throws leaves no record and the recorded list is
    // the one returned.
    world_.recordParents(identity_, parents);
    return parents;
}

void ScriptedSource::read(FuzzInput& in) {
    const std::uint8_t flags = in.byte();
    // Inverted, so that a zero byte keeps the default of making objects.
    autoCreate_ = (flags & 1) == 0;
    flaky_ = (flags & 2) != 0;
    const std::size_t denied = in.below(3);
    for (std::size_t i = 0; i < denied; ++i) {
        const NodeInfo node = world_.readNode(in);
        deny_.emplace_back(node.type(), node.name());
    }
    script_.read(in, world_);
}

IUpdateable* ScriptedSource::getUpdateable(const NodeInfo& node) {
    const Identity identity(node.type(), node.name());
    script_.run(world_, {&identity, nullptr});
    // The counter moves only while flaky and not benign, so a probe does not shift which calls
    // answer null. The first counted call goes on and the second gives null.
    if (flaky_ && !world_.benign() && (calls_++ & 1) != 0) {
        return nullptr;
    }
    // Checked before the lookup, so a denied node gets null even if an object for it exists.
    for (const Identity& denied : deny_) {
        if (denied == identity) {
            return nullptr;
        }
    }
    if (ScriptedObject* object = world_.currentObject(identity)) {
        return object;
    }
    return autoCreate_ ? world_.newObject(identity) : nullptr;
}

void ScriptedReporter::read(FuzzInput& in) {
    const std::size_t count = in.below(5);
    for (std::size_t i = 0; i < count; ++i) {
        Report report{};
        report.slot = in.byte();
        const std::uint8_t event = in.byte();
        // Gives 0 to 3, where 3 is an event the manager does not know.
        report.event = event & 3;
        report.swallow = (event & 0x80) != 0;
        report.node = world_.readNode(in);
        reports_.push_back(report);
    }
    script_.read(in, world_);
}

void ScriptedReporter::reportChanges() const {
    script_.run(world_);
    for (const Report& report : reports_) {
        // Asked again before each report, because a nested notify runs other scripts and may
        // change the answer.
        if (!world_.actionsAllowed()) {
            return;
        }
        world_.nestedNotify(report.slot, report.event, report.node, report.swallow);
    }
}

void ScriptedListener::read(FuzzInput& in) {
    const std::size_t count = 1 + in.below(3);
    for (std::size_t i = 0; i < count; ++i) {
        answers_.push_back(readStatus(in, world_));
    }
    onUpdated_.read(in, world_);
    onDeleted_.read(in, world_);
}

UpdateStatus ScriptedListener::nodeUpdated(IUpdateable* object) {
    // Checked before the downcast, which is valid only for a ScriptedObject. Unlike nodeDeleted,
    // null is refused here.
    if (object == nullptr || !world_.isObject(object)) {
        fail("nodeUpdated was given an object no source handed out");
    }
    const auto* updated = static_cast<const ScriptedObject*>(object);
    onUpdated_.run(world_, {&updated->identity(), &updated->parents});
    return answers_[calls_++ % answers_.size()];
}

void ScriptedListener::nodeDeleted(IUpdateable* object) {
    if (object != nullptr && !world_.isObject(object)) {
        fail("nodeDeleted was given an object no source handed out");
    }
    const auto* deleted = static_cast<const ScriptedObject*>(object);
    // A node deleted without an object gives the script an empty context.
    onDeleted_.run(world_, deleted == nullptr ? CallContext{}
                                              : CallContext{&deleted->identity(), &deleted->parents});
}

void ScriptedPruner::read(FuzzInput& in) {
    slot_ = in.byte();
    mode_ = in.byte();
    answer_ = in.byte();
    const std::uint8_t flags = in.byte();
    forbidden_ = (flags & 1) != 0;
    swallowForbidden_ = (flags & 2) != 0;
    node_ = world_.readNode(in);
    script_.read(in, world_);
}

bool ScriptedPruner::prune() {
    script_.run(world_);
    // Counted after the script, so a call that throws does not advance the alternating answer
    // below.
    const std::uint32_t call = calls_++;
    if (!world_.actionsAllowed()) {
        return false;
    }
    bool removed = false;
    if (DependencyManager* manager = world_.slot(slot_)) {
        // The victims are a separate list, so deleting nodes does not disturb the loop over them.
        std::vector<NodeInfo> victims;
        switch (mode_ % 4) {
            case 0:
                victims.push_back(node_);
                break;
            case 1:
                victims = manager->unreferencedNodes();
                break;
            case 2:
                victims = manager->unreferencedNodesOfType(node_.type());
                break;
            default: {
                const std::vector<NodeInfo> unreferenced = manager->unreferencedNodes();
                if (!unreferenced.empty()) {
                    victims.push_back(unreferenced.front());
                }
                break;
            }
        }
        const std::size_t before = manager->allNodes().size();
        for (const NodeInfo& victim : victims) {
            world_.nestedNotify(slot_, INodeListener::DeleteNode, victim, false);
        }
        // The manager may have been moved or assigned meanwhile.
        if (DependencyManager* now = world_.slot(slot_); now == manager) {
            removed = manager->allNodes().size() < before;
        }
    }
    if (forbidden_) {
        world_.nestedNotify(slot_, INodeListener::ModifyNode, node_, swallowForbidden_);
    }
    // Only case 2 tells whether nodes went; the others may contradict it. The last alternates,
    // starting with false.
    switch (answer_ % 4) {
        case 0:
            return false;
        case 1:
            return true;
        case 2:
            return removed;
        default:
            return (call & 1) != 0;
    }
}

void ScriptedHandler::read(FuzzInput& in) {
    answer_ = in.byte();
    script_.read(in, world_);
}

bool ScriptedHandler::canIgnoreNoUpdateable(const NodeInfo& node) const {
    const Identity identity(node.type(), node.name());
    script_.run(world_, {&identity, nullptr});
    const std::uint32_t call = calls_++;
    switch (answer_ % 4) {
        case 0:
            return false;
        case 1:
            return true;
        case 2:
            // Depends on the node alone, so repeated questions about one node get the same answer.
            return node.name().empty() || node.type() == "job";
        default:
            return (call & 1) != 0;
    }
}

void ScriptedLogger::read(FuzzInput& in) { script_.read(in, world_); }

void ScriptedLogger::logEvent(const std::string& event, const std::string& type,
                              const std::string& name) {
    if (event != "CREATE" && event != "DELETE") {
        fail("the event logger was told of an event other than CREATE and DELETE: " + event);
    }
    const Identity identity(type, name);
    script_.run(world_, {&identity, nullptr});
}

}  // namespace fuzzhost
