#include <depgraph/interfaces/IDependencyEventLogger.h>
#include <depgraph/interfaces/NullLogger.h>

namespace {

struct NullLogger final : public IDependencyEventLogger {
    constexpr NullLogger() = default;
    void logEvent(const std::string&, const std::string&, const std::string&) override {}
};

// The constructor is constexpr, so the object is constant-initialised;
// constinit makes the compiler prove it where the language has it.
#if defined(__cpp_constinit)
constinit
#endif
    NullLogger theNullLogger;

}  // namespace

namespace depgraph {

IDependencyEventLogger* nullEventLogger() noexcept { return &theNullLogger; }

}  // namespace depgraph
