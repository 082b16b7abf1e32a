// Registrations given temporaries. The manager keeps a reference to every
// object it is given, so each rvalue case below must be refused by the
// compiler (by the deleted overloads, which the test's expected message
// checks). The lvalue case uses the same objects and must compile cleanly,
// which shows that the failures come from the temporaries alone.
//
// Built once per case, with DEPGRAPH_CASE_<name> defined.
#include <depgraph/depgraph.h>

#include <utility>

namespace {

struct Source : IUpdateableObjectSource {
    IUpdateable* getUpdateable(const NodeInfo&) override { return nullptr; }
};
struct Pruner : IPruneUnreferencedNodes {
    bool prune() override { return false; }
};
struct Reporter : IChangeReporter {
    void reportChanges() const override {}
};
struct Handler : IUpdateableNotFoundErrorHandler {
    bool canIgnoreNoUpdateable(const NodeInfo&) const override { return false; }
};
struct Listener : IUpdateListener {
    UpdateStatus nodeUpdated(IUpdateable*) override { return UpdateStatus(); }
    void nodeDeleted(IUpdateable*) override {}
};

}  // namespace

void registerEverything(DependencyManager& manager);

void registerEverything(DependencyManager& manager) {
#if defined(DEPGRAPH_CASE_lvalues)
    static Source source;
    static Pruner pruner;
    static Reporter reporter;
    static const Reporter constReporter{};
    static Handler handler;
    static const Handler constHandler{};
    static Listener listener;
    manager.registerObjectSource("job", source);
    manager.registerUnreferencedPruner("job", pruner);
    manager.registerChangeReporter(reporter);
    manager.registerChangeReporter(constReporter);
    manager.addUpdateableNotFoundErrorHandler(handler);
    manager.addUpdateableNotFoundErrorHandler(constHandler);
    manager.registerUpdateListener("job", listener);
#elif defined(DEPGRAPH_CASE_object_source_rvalue)
    manager.registerObjectSource("job", Source());
#elif defined(DEPGRAPH_CASE_object_source_const_rvalue)
    const Source source{};
    manager.registerObjectSource("job", std::move(source));
#elif defined(DEPGRAPH_CASE_pruner_rvalue)
    manager.registerUnreferencedPruner("job", Pruner());
#elif defined(DEPGRAPH_CASE_pruner_const_rvalue)
    const Pruner pruner{};
    manager.registerUnreferencedPruner("job", std::move(pruner));
#elif defined(DEPGRAPH_CASE_change_reporter_rvalue)
    manager.registerChangeReporter(Reporter());
#elif defined(DEPGRAPH_CASE_change_reporter_const_rvalue)
    const Reporter reporter{};
    manager.registerChangeReporter(std::move(reporter));
#elif defined(DEPGRAPH_CASE_not_found_handler_rvalue)
    manager.addUpdateableNotFoundErrorHandler(Handler());
#elif defined(DEPGRAPH_CASE_not_found_handler_const_rvalue)
    const Handler handler{};
    manager.addUpdateableNotFoundErrorHandler(std::move(handler));
#elif defined(DEPGRAPH_CASE_update_listener_rvalue)
    manager.registerUpdateListener("job", Listener());
#elif defined(DEPGRAPH_CASE_update_listener_const_rvalue)
    const Listener listener{};
    manager.registerUpdateListener("job", std::move(listener));
#else
#error "no DEPGRAPH_CASE_<name> defined"
#endif
}
