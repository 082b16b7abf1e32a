// The fuzz target for DependencyManager: decodes its bytes into operations on
// up to three managers and their scripted clients, and checks the
// invariants after every operation (see README.md for the format).
//
// Built twice: with libFuzzer (clang, -fsanitize=fuzzer,address,undefined)
// for fuzzing, and with the project's compiler and a small main() that
// replays the checked-in inputs.
#include <depgraph/depgraph.h>

#include "FuzzInput.h"
#include "FuzzWorld.h"
#include "Invariants.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace fuzzhost {
namespace {

// The decoder takes a byte modulo OperationCount, so the numeric values are part of the input
// format: with 30 operations, byte 47 selects 17, Refresh. Reordering the enumerators changes what
// saved inputs do. Appending one before OperationCount keeps bytes 0 to 29 as they are but remaps
// the higher ones.
enum Operation : std::uint8_t {
    NewManager,
    Destroy,
    CopyConstruct,
    CopyAssign,
    MoveConstruct,
    MoveAssign,
    RegisterSource,
    RegisterPruner,
    RegisterReporter,
    AddHandler,
    RegisterListener,
    SetLogger,
    Notify,
    Suppress,
    Unsuppress,
    SuppressVector,
    UnsuppressVector,
    Refresh,
    RefreshUpdateAll,
    RefreshUpdateType,
    RefreshUpdateVector,
    Queries,
    DefineObject,
    SetParents,
    AddString,
    Probe,
    Logging,
    SetModes,
    WhyQueries,
    Unregister,
    OperationCount
};

// Indexed by the Operation value when tracing, so the names must stand in the order of the
// enumerators.
const char* const kOperationNames[] = {
    "NewManager",       "Destroy",          "CopyConstruct",       "CopyAssign",
    "MoveConstruct",    "MoveAssign",       "RegisterSource",      "RegisterPruner",
    "RegisterReporter", "AddHandler",       "RegisterListener",    "SetLogger",
    "Notify",           "Suppress",         "Unsuppress",          "SuppressVector",
    "UnsuppressVector", "Refresh",          "RefreshUpdateAll",    "RefreshUpdateType",
    "RefreshUpdateVector", "Queries",       "DefineObject",        "SetParents",
    "AddString",        "Probe",            "Logging",             "SetModes",
    "WhyQueries",       "Unregister",
};
// Catches a name that was forgotten or added twice, because the counts then differ. Two swapped
// names pass this check and would mislabel the trace.
static_assert(sizeof(kOperationNames) / sizeof(kOperationNames[0]) == OperationCount);

// Bounds the work one input can cause. Bytes left after this many operations are not decoded.
constexpr std::size_t kMaxOperations = 256;

// Where log records go while the fuzzer turns logging on: nowhere.
class DiscardBuffer : public std::streambuf {
protected:
    // The buffer has no put area, so single characters arrive here. not_eof turns even an eof
    // argument into another value; returning eof would tell the stream that the write failed and
    // set its badbit.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    // Claims that the whole block was written, since a smaller count would put the stream into a
    // failed state and later records would no longer be formatted.
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Keeps the logging facility's settings for the scope and restores them.
class LoggingSettings {
public:
    // Reads the three static settings at the start of the scope; the destructor writes the same
    // three back, however the scope is left by return or unwinding.
    LoggingSettings()
        : initialized_(kernel::logging::Logger::s_initialized),
          verbosity_(kernel::logging::Logger::s_verbosity),
          output_(kernel::logging::Logger::s_output) {}
    ~LoggingSettings() {
        kernel::logging::Logger::s_initialized = initialized_;
        kernel::logging::Logger::s_verbosity = verbosity_;
        kernel::logging::Logger::s_output = output_;
    }
    // A copy would write the saved values back a second time, at the end of its own scope, so
    // copying is ruled out.
    LoggingSettings(const LoggingSettings&) = delete;
    LoggingSettings& operator=(const LoggingSettings&) = delete;

private:
    bool initialized_;
    int verbosity_;
    std::ostream* output_;
};

// The function-local statics live until the program ends, so the pointer kept in Logger::s_output
// does not dangle between inputs. The buffer is declared first and is therefore destroyed after
// the stream that uses it.
std::ostream& discardStream() {
    static DiscardBuffer buffer;
    static std::ostream stream(&buffer);
    return stream;
}

// Suppression changes flags only: it creates and removes nothing, and a
// stored node is listed by getSuppressed exactly when it was last suppressed.
void checkSuppression(const DependencyManager& manager, const std::vector<NodeInfo>& before,
                      const std::vector<NodeInfo>& nodes, bool suppressed) {
    // The two subset checks go in opposite directions: the first catches a node that appeared, the
    // second a node that vanished.
    const std::vector<NodeInfo> after = manager.allNodes();
    requireSubset(after, before, "suppression created a node");
    requireSubset(before, after, "suppression removed a node");
    const std::vector<NodeInfo> listed = manager.getSuppressed();
    for (const NodeInfo& node : nodes) {
        // Nodes the manager did not store before the call are skipped, as suppressing an unknown
        // name must not create it. For a stored node, being listed has to equal the requested
        // state: after a suppress, listed == false differs from true and fails.
        if (containsNode(before, node) && containsNode(listed, node) != suppressed) {
            fail(suppressed ? "a suppressed node is not listed by getSuppressed"
                            : "a released node is still listed by getSuppressed");
        }
    }
}

// Turns the input into calls on the world's managers. An operation starts with an operation byte
// and a slot byte, followed by its operands; those that go through operate then read one probe
// byte before their body runs. Changing the order of these reads changes the meaning of saved
// inputs. World and input are held by reference and must outlive the decoder.
class Decoder {
public:
    Decoder(World& world, FuzzInput& in) : world_(world), in_(in) {}

    void run() {
        // The input is tested for emptiness between operations, not within one, so the last
        // operation may ask for more bytes than are left.
        for (std::size_t done = 0; done < kMaxOperations && !in_.empty(); ++done) {
            const auto operation = static_cast<Operation>(in_.byte() % OperationCount);
            // Read even for operations that ignore the slot, such as AddString or Logging, so that
            // every operation begins with the same two bytes.
            const std::size_t slot = in_.byte() % kSlots;
            // Printed before the operation runs, so after a crash the last trace line names the
            // operation that caused it.
            if (tracing()) {
                std::fprintf(stderr, "%s on slot %zu\n", kOperationNames[operation], slot);
            }
            step(operation, slot);
        }
    }

private:
    // Runs one top-level operation and then `after` (checks of its own);
    // after an operation that threw, a probe checks that the manager still
    // takes a fault-free refresh.
    template <typename Body, typename After>
    void operate(std::size_t slot, Body&& body, After&& after) {
        // Read before the body and whether or not it will be needed. The position of the next
        // operation thus does not depend on whether this one threw.
        const std::uint8_t probeKind = in_.byte();
        const bool threw = world_.topLevel(body);
        // The checks also run when the body threw, so they must hold for a call that was cut short
        // as well as for one that completed.
        after();
        if (threw) {
            world_.probe(slot, probeKind);
        }
    }

    // For operations whose checks, if they have some, sit inside the body itself.
    template <typename Body>
    void operate(std::size_t slot, Body&& body) {
        operate(slot, body, [] {});
    }

    // Shared by the four refresh operations, which differ in the call they pass in. The list of
    // suppressed nodes is taken before the call and compared afterwards.
    template <typename Refresh>
    void refresh(std::size_t slot, Refresh&& refreshCall) {
        DependencyManager& manager = world_.ensure(slot);
        const std::vector<NodeInfo> suppressedBefore = manager.getSuppressed();
        // A refresh suppresses nothing: nodes it creates start released.
        operate(slot, [&] { refreshCall(manager); }, [&] {
            // The comparison is made only if the world reports neither touched suppression nor a
            // reshaping, and if the slot still holds the same manager. The address test comes
            // before getSuppressed, so a manager that was replaced during the refresh is not used
            // through the old reference.
            if (!world_.suppressionTouched() && !world_.reshaped() &&
                world_.slot(slot) == &manager) {
                // Losing entries is allowed, gaining them is not: with {a, b} before, {a} passes
                // and {a, c} fails.
                requireSubset(manager.getSuppressed(), suppressedBefore,
                              "a refresh suppressed a node");
            }
        });
    }

    void step(Operation operation, std::size_t slot) {
        switch (operation) {
            case NewManager:
                // The new manager is built before the old one in the slot is destroyed, and both
                // happen inside the body, so an exception from the constructor leaves the slot as
                // it was.
                operate(slot, [&] { world_.slotPtr(slot) = std::make_unique<DependencyManager>(); });
                break;
            case Destroy:
                operate(slot, [&] { world_.slotPtr(slot).reset(); });
                break;
            case CopyConstruct:
            case MoveConstruct: {
                // May equal the target slot; construct and assign both handle that case.
                const std::size_t from = in_.byte() % kSlots;
                operate(slot, [&] { construct(slot, from, operation == MoveConstruct); });
                break;
            }
            case CopyAssign:
            case MoveAssign: {
                const std::size_t from = in_.byte() % kSlots;
                operate(slot, [&] { assign(slot, from, operation == MoveAssign); });
                break;
            }
            case RegisterSource: {
                DependencyManager& manager = world_.ensure(slot);
                // Operands are read in separate statements here and in the cases below. As
                // arguments of a single call they would be evaluated in unspecified order, and one
                // input could decode differently under another compiler.
                const std::string type = world_.readType(in_);
                ScriptedSource& source = world_.source(in_);
                operate(slot, [&] { manager.registerObjectSource(type, source); });
                break;
            }
            case RegisterPruner: {
                DependencyManager& manager = world_.ensure(slot);
                const std::string type = world_.readType(in_);
                ScriptedPruner& pruner = world_.pruner(in_);
                operate(slot, [&] { manager.registerUnreferencedPruner(type, pruner); });
                break;
            }
            case RegisterReporter: {
                DependencyManager& manager = world_.ensure(slot);
                const ScriptedReporter& reporter = world_.reporter(in_);
                operate(slot, [&] { manager.registerChangeReporter(reporter); });
                break;
            }
            case AddHandler: {
                DependencyManager& manager = world_.ensure(slot);
                const ScriptedHandler& handler = world_.handler(in_);
                operate(slot, [&] { manager.addUpdateableNotFoundErrorHandler(handler); });
                break;
            }
            case RegisterListener: {
                DependencyManager& manager = world_.ensure(slot);
                const std::string type = world_.readType(in_);
                ScriptedListener& listener = world_.listener(in_);
                operate(slot, [&] { manager.registerUpdateListener(type, listener); });
                break;
            }
            case SetLogger: {
                DependencyManager& manager = world_.ensure(slot);
                IDependencyEventLogger* logger = nullptr;
                // An even byte passes a null logger and reads nothing more; an odd one goes on to
                // choose a logger from the input.
                if ((in_.byte() & 1) != 0) {
                    logger = &world_.logger(in_);
                }
                operate(slot, [&] { manager.setLogger(logger); });
                break;
            }
            case Notify: {
                DependencyManager& manager = world_.ensure(slot);
                const auto event = static_cast<INodeListener::Event>(in_.byte() % 4);
                const NodeInfo node = world_.readNode(in_);
                operate(slot, [&] { manager.notify(event, node); });
                break;
            }
            case Suppress:
            case Unsuppress:
            case SuppressVector:
            case UnsuppressVector: {
                DependencyManager& manager = world_.ensure(slot);
                const bool single = operation == Suppress || operation == Unsuppress;
                const bool suppressing = operation == Suppress || operation == SuppressVector;
                const std::vector<NodeInfo> nodes =
                    single ? std::vector<NodeInfo>{world_.readNode(in_)} : world_.readNodes(in_, 6);
                // Taken before operate, so that checkSuppression compares with the nodes as they
                // were ahead of the call.
                const std::vector<NodeInfo> before = manager.allNodes();
                operate(
                    slot,
                    [&] {
                        if (single) {
                            suppressing ? manager.suppress(nodes.front())
                                        : manager.unsuppress(nodes.front());
                        } else {
                            suppressing ? manager.suppress(nodes) : manager.unsuppress(nodes);
                        }
                    },
                    [&] { checkSuppression(manager, before, nodes, suppressing); });
                break;
            }
            case Refresh:
                refresh(slot, [](DependencyManager& manager) { manager.refreshDependencies(); });
                break;
            case RefreshUpdateAll:
                refresh(slot, [](DependencyManager& manager) {
                    manager.refreshDependenciesAndUpdateNodes();
                });
                break;
            case RefreshUpdateType: {
                const std::string type = world_.readType(in_);
                refresh(slot, [&](DependencyManager& manager) {
                    manager.refreshDependenciesAndUpdateNodes(type);
                });
                break;
            }
            case RefreshUpdateVector: {
                const std::vector<NodeInfo> nodes = world_.readNodes(in_, 6);
                refresh(slot, [&](DependencyManager& manager) {
                    manager.refreshDependenciesAndUpdateNodes(nodes);
                });
                break;
            }
            case Queries: {
                DependencyManager& manager = world_.ensure(slot);
                const std::string type = world_.readType(in_);
                operate(slot, [&] {
                    checkQueries(manager, true, true);
                    checkTypeQueries(manager, type);
                    // No nodes are passed here; the WhyQueries operation runs the same check with
                    // nodes read from the input.
                    checkWhyQueries(manager, {});
                    checkDot(manager);
                });
                break;
            }
            case DefineObject: {
                const NodeInfo node = world_.readNode(in_);
                const Identity identity(node.type(), node.name());
                if (ScriptedObject* object = world_.newObject(identity)) {
                    object->read(in_);
                } else {
                    // A temporary object reads the script and is dropped, so the script's bytes
                    // are consumed and not taken for the next operation.
                    ScriptedObject(world_, identity).read(in_);  // the arena is full
                }
                break;
            }
            case SetParents: {
                const NodeInfo node = world_.readNode(in_);
                std::vector<NodeInfo> parents = world_.readNodes(in_, 8);
                // The parents were read above even if the node has no current object, which keeps
                // the input position the same either way. No manager is notified of the change
                // here; that takes a Notify operation of its own.
                if (ScriptedObject* object = world_.currentObject({node.type(), node.name()})) {
                    object->parents = std::move(parents);
                }
                break;
            }
            case AddString: {
                // At most 16 copies of 255 bytes: long enough to matter, short
                // enough that hundreds of operations on such names stay fast
                // under the sanitizers.
                const std::string piece = in_.bytes(in_.byte());
                // For example, a length byte of 100 and a 3 from below(16) give 4 copies, 400
                // characters in all; the longest text is 16 * 255 = 4080. An empty piece stays
                // empty however often it is repeated.
                const std::size_t repeat = 1 + in_.below(16);
                std::string text;
                for (std::size_t i = 0; i < repeat; ++i) {
                    text += piece;
                }
                world_.addString(std::move(text));
                break;
            }
            // Probes on request, also when no operation has just thrown.
            case Probe:
                world_.probe(slot, in_.byte());
                break;
            case Logging: {
                // Bit 0 switches logging on and the remaining bits give a verbosity from 0 to 6:
                // 11 means on with verbosity 5, and 16 means off with verbosity 1. The settings
                // are static, so they affect the managers in all slots until the next Logging
                // operation or the end of the input.
                const std::uint8_t setting = in_.byte();
                kernel::logging::Logger::s_initialized = (setting & 1) != 0;
                kernel::logging::Logger::s_verbosity = (setting >> 1) % 7;
                kernel::logging::Logger::s_output = &discardStream();
                break;
            }
            case SetModes: {
                DependencyManager& manager = world_.ensure(slot);
                // Bit 0 is the incremental refresh and bit 1 the change cutoff, so 2 means off and
                // on. The higher bits are ignored.
                const std::uint8_t modes = in_.byte();
                operate(slot, [&] {
                    manager.setIncrementalRefresh((modes & 1) != 0);
                    manager.setChangeCutoff((modes & 2) != 0);
                    if (manager.incrementalRefresh() != ((modes & 1) != 0) ||
                        manager.changeCutoff() != ((modes & 2) != 0)) {
                        fail("a refresh mode does not read back as it was set");
                    }
                });
                break;
            }
            case WhyQueries: {
                DependencyManager& manager = world_.ensure(slot);
                const std::vector<NodeInfo> nodes = world_.readNodes(in_, 6);
                operate(slot, [&] { checkWhyQueries(manager, nodes); });
                break;
            }
            case Unregister: {
                DependencyManager& manager = world_.ensure(slot);
                const World::UndoTarget target = world_.readUndoTarget(in_);
                operate(slot, [&] {
                    bool removed = false;
                    // Only a std::logic_error counts as a refused call. Other exceptions leave the
                    // body and are handled by topLevel like those of the other operations.
                    try {
                        removed = world_.undo(manager, target);
                    } catch (const std::logic_error& e) {
                        fail(std::string("an undo call outside every operation was refused: ") +
                             e.what());
                    }
                    if (removed && target.fresh) {
                        fail("an undo call removed a registration of a client made just now");
                    }
                });
                break;
            }
            // Cannot be reached, since run reduces the byte modulo OperationCount. The case
            // completes the switch, which has no default, so a compiler can warn when a new
            // operation is not handled.
            case OperationCount:
                break;
        }
    }

    // The refresh modes of `manager`: a copy or a move takes them over.
    static std::pair<bool, bool> modesOf(const DependencyManager& manager) {
        return {manager.incrementalRefresh(), manager.changeCutoff()};
    }

    static void requireModes(const DependencyManager& manager, std::pair<bool, bool> modes,
                             const char* what) {
        if (modesOf(manager) != modes) {
            fail(std::string(what) + ": the refresh modes of the source were not taken over");
        }
    }

    // slot = a copy (or a move) of slot `from`, made by construction.
    void construct(std::size_t slot, std::size_t from, bool move) {
        // When `from` equals `slot`, this manager is the one that the last statement replaces.
        DependencyManager& source = world_.ensure(from);
        const std::pair<bool, bool> modes = modesOf(source);
        // Copied while the source is still intact, because a move empties it and would leave
        // nothing to compare with. The modes are saved beforehand for the same reason.
        const DependencyManager expected(source);
        auto made = move ? std::make_unique<DependencyManager>(std::move(source))
                         : std::make_unique<DependencyManager>(source);
        requireSameNodes(*made, expected, move ? "move construction" : "copy construction");
        requireModes(*made, modes, move ? "move construction" : "copy construction");
        if (move) {
            requireEmpty(source, "a moved-from manager");
        }
        // Comes last because it destroys the slot's old manager. With from == slot that is
        // `source`, which the checks above still use.
        world_.slotPtr(slot) = std::move(made);
    }

    // slot = slot `from`, by assignment; the same slot is self-assignment.
    void assign(std::size_t slot, std::size_t from, bool move) {
        DependencyManager& target = world_.ensure(slot);
        DependencyManager& source = world_.ensure(from);
        const std::pair<bool, bool> modes = modesOf(source);
        // An independent copy from before the assignment. In a self-assignment the target is
        // thereby compared with its own former contents, which must survive a self-move too.
        const DependencyManager expected(source);
        if (move) {
            target = std::move(source);
        } else {
            target = source;
        }
        requireSameNodes(target, expected, move ? "move assignment" : "copy assignment");
        requireModes(target, modes, move ? "move assignment" : "copy assignment");
        // After a self-move, source and target are one manager that has to keep its nodes, so the
        // emptiness check applies to two different managers only.
        if (move && &target != &source) {
            requireEmpty(source, "a moved-from manager");
        }
    }

    World& world_;
    FuzzInput& in_;
};

}  // namespace
}  // namespace fuzzhost

// Runs one input from start to end in a World of its own, so managers and clients do not carry
// over to the next input. The environment variable is set once per process, on the first call,
// before a manager exists.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Unreferenced-node queries append a dump record when this names a file;
    // /dev/null keeps the dump code busy without filling a disk.
    static const bool dumpToNowhere = ::setenv("ZEB_DEPMGR_DAG_DUMPFILE", "/dev/null", 1) == 0;
    (void)dumpToNowhere;

    fuzzhost::startInput();
    // Declared before the world and so destroyed after it: the managers are torn down with the
    // logging settings the input chose, and only then do the earlier settings return.
    const fuzzhost::LoggingSettings restoreLogging;
    fuzzhost::FuzzInput in(data, size);
    fuzzhost::World world;
    fuzzhost::Decoder(world, in).run();
    return 0;
}
