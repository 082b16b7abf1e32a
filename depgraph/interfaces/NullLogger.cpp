#include <depgraph/interfaces/IDependencyEventLogger.h>
#include <depgraph/interfaces/NullLogger.h>

namespace {

struct NullLogger final : public IDependencyEventLogger {
    constexpr NullLogger() = default;
    void logEvent(const std::string&, const std::string&, const std::string&) override {}
};

constinit NullLogger theNullLogger;

}  // namespace

namespace depgraph {

IDependencyEventLogger* nullEventLogger() noexcept { return &theNullLogger; }

}  // namespace depgraph
