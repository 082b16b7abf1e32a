// The event logger every manager starts with: it ignores every event.
//
// Internal to the library. There is exactly one instance, constant-initialised
// with static storage duration, so it is usable from any static initialiser.
#pragma once

class IDependencyEventLogger;

namespace depgraph {

// The library's one do-nothing event logger.
IDependencyEventLogger* nullEventLogger() noexcept;

}  // namespace depgraph
