// Fault injection at every callback.
//
// For each seed a scripted host scenario (FaultScenario.h) is played once
// without faults, counting the callbacks it makes of each kind. Then, for
// every kind and every k up to its count, the scenario is played again with
// the k-th callback of that kind throwing, the thrown type taken in turn
// from std::runtime_error, std::logic_error, std::bad_alloc and a type not
// derived from std::exception (for the forbidden event of a pruner, the
// library's own refusal). Each run checks that the host catches the very
// object thrown, that the state left behind is the one the library
// promises, and that the manager stays usable, settles like a fresh manager
// given the same nodes, and can be copied, moved and destroyed; the checks
// are listed at the top of FaultScenario.cpp. Run under the asan preset,
// the same runs look for memory errors and leaks on every failure path.
//
// One test per callback kind, so that ctest names the kind that failed and
// can run the kinds side by side. The same again with the managers in
// incremental refresh, alone and with the change cutoff (one test per mode
// and kind), judged as FaultScenario.cpp says for those modes, and in full
// mode with three update threads (every kind but the update itself).
//
// Seeds: 1 to DEPGRAPH_FAULT_SEEDS (default 60, and 30 under the address
// sanitizer) in full mode; a fifth as many per incremental mode, from
// 100001 (incremental), 200001 (with the cutoff) and 300001 (with update
// threads). For a longer hunt:
//   DEPGRAPH_FAULT_SEEDS=1000 ctest --preset dev -R Fault
// A failure names the seed, the kind, k and the thrown type, and prints the
// script; runs are deterministic, so the same seed fails the same way again.

#include "FaultScenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#if defined(__SANITIZE_ADDRESS__)
#define FAULT_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAULT_TEST_UNDER_ASAN 1
#endif
#endif

namespace faulthost {

// Names the kind in test listings (found by argument-dependent lookup).
void PrintTo(Kind kind, std::ostream* out) { *out << kindName(kind); }

}  // namespace faulthost

namespace {

using faulthost::Kind;
using faulthost::kKindCount;
using faulthost::kThrownCount;
using faulthost::Plan;
using faulthost::Thrown;

#ifdef FAULT_TEST_UNDER_ASAN
constexpr int kDefaultSeeds = 30;
#else
constexpr int kDefaultSeeds = 60;
#endif

constexpr int kFailuresShown = 3;

int seedCount() {
    if (const char* text = std::getenv("DEPGRAPH_FAULT_SEEDS")) {
        const int seeds = std::atoi(text);
        if (seeds > 0) {
            return seeds;
        }
    }
    return kDefaultSeeds;
}

std::string problemsOf(const faults::Outcome& outcome) {
    std::string text;
    std::size_t shown = 0;
    for (const std::string& problem : outcome.problems) {
        if (++shown > 8) {
            text += "  ... " + std::to_string(outcome.problems.size() - 8) + " more\n";
            break;
        }
        text += "  " + problem + "\n";
    }
    return text;
}

// Plays seeds first..last of the scenarios in `mode` without faults and
// prints the callbacks they made, by kind.
void playFaultFree(faults::Mode mode, int first, int last) {
    std::array<long, kKindCount> totals{};
    int failures = 0;
    for (int seed = first; seed <= last && failures < kFailuresShown; ++seed) {
        const faults::Script script = faults::makeScript(static_cast<unsigned>(seed));
        const faults::Outcome outcome = faults::runScript(script, std::nullopt, mode);
        for (int kind = 0; kind < kKindCount; ++kind) {
            totals[static_cast<std::size_t>(kind)] += outcome.counts[static_cast<std::size_t>(kind)];
        }
        if (!outcome.problems.empty()) {
            ADD_FAILURE() << "seed " << seed << " without faults (" << faults::modeName(mode)
                          << " mode):\n"
                          << problemsOf(outcome) << faults::describe(script);
            ++failures;
        }
    }
    std::string summary;
    for (int kind = 0; kind < kKindCount; ++kind) {
        summary += std::string(" ") + faulthost::kindName(static_cast<Kind>(kind)) + "=" +
                   std::to_string(totals[static_cast<std::size_t>(kind)]);
    }
    std::printf("[ faults   ] %s mode: %d scenarios, callbacks by kind:%s\n",
                faults::modeName(mode), last - first + 1, summary.c_str());
}

// Plays seeds first..last of the scenarios in `mode` once without faults,
// then once for every callback of `kind` they make, with that one throwing.
void injectEveryCallback(Kind kind, faults::Mode mode, int first, int last) {
    std::array<int, kThrownCount> byType{};
    int faultsInjected = 0;
    int failures = 0;
    for (int seed = first; seed <= last && failures < kFailuresShown; ++seed) {
        const faults::Script script = faults::makeScript(static_cast<unsigned>(seed));
        const faults::Outcome counted = faults::runScript(script, std::nullopt, mode);
        if (!counted.problems.empty()) {
            ADD_FAILURE() << "seed " << seed << " fails without faults (" << faults::modeName(mode)
                          << " mode):\n"
                          << problemsOf(counted) << faults::describe(script);
            ++failures;
            continue;
        }
        const int calls = counted.counts[static_cast<std::size_t>(kind)];
        for (int k = 1; k <= calls && failures < kFailuresShown; ++k) {
            const Thrown thrown = static_cast<Thrown>((k - 1 + seed) % kThrownCount);
            const faults::Outcome outcome = faults::runScript(script, Plan{kind, k, thrown}, mode);
            ++faultsInjected;
            ++byType[static_cast<std::size_t>(thrown)];
            if (!outcome.problems.empty()) {
                ADD_FAILURE() << "seed " << seed << " (" << faults::modeName(mode) << " mode), callback "
                              << k << " of " << calls << " (" << faulthost::kindName(kind)
                              << ") throwing "
                              << (kind == Kind::ForbiddenEvent ? "the library's refusal"
                                                               : faulthost::thrownName(thrown))
                              << ":\n"
                              << problemsOf(outcome) << faults::describe(script);
                ++failures;
            }
        }
    }
    EXPECT_GT(faultsInjected, 0) << "no scenario made a callback of this kind";
    const int seeds = last - first + 1;
    if (kind == Kind::ForbiddenEvent) {
        std::printf("[ faults   ] %s mode, %s: %d faults over %d scenarios\n",
                    faults::modeName(mode), faulthost::kindName(kind), faultsInjected, seeds);
    } else {
        std::printf("[ faults   ] %s mode, %s: %d faults over %d scenarios (runtime_error %d, "
                    "logic_error %d, bad_alloc %d, non-std %d)\n",
                    faults::modeName(mode), faulthost::kindName(kind), faultsInjected, seeds,
                    byType[0], byType[1], byType[2], byType[3]);
    }
}

constexpr Kind kEveryKind[] = {
    Kind::ObjectSource, Kind::NotFoundHandler, Kind::EventLogger, Kind::ChangeReporter,
    Kind::ReporterNotify, Kind::ParentInfos, Kind::Update, Kind::NodeUpdated,
    Kind::NodeDeleted, Kind::Pruner, Kind::ForbiddenEvent};

TEST(FaultFreeScenarioTest, SettleLikeAFreshManagerAndSurviveCopiesAndMoves) {
    playFaultFree(faults::Mode::Full, 1, seedCount());
}

class FaultInjectionTest : public ::testing::TestWithParam<Kind> {};

TEST_P(FaultInjectionTest, EveryCallbackOfTheKindThrowsInTurn) {
    injectEveryCallback(GetParam(), faults::Mode::Full, 1, seedCount());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FaultInjectionTest, ::testing::ValuesIn(kEveryKind),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                             return std::string(faulthost::kindName(param.param));
                         });

// Each incremental mode plays one seed for every kModeSeedShare of the full
// mode (which keeps the suite's time within half as much again), from seeds
// of its own, so that the modes see other scenarios than the full mode.
constexpr int kModeSeedShare = 5;

int firstModeSeed(faults::Mode mode) {
    switch (mode) {
        case faults::Mode::Incremental:
            return 100001;
        case faults::Mode::IncrementalAndCutoff:
            return 200001;
        default:
            return 300001;
    }
}

int lastModeSeed(faults::Mode mode) {
    return firstModeSeed(mode) + std::max(1, seedCount() / kModeSeedShare) - 1;
}

class FaultFreeScenarioInModeTest : public ::testing::TestWithParam<faults::Mode> {};

TEST_P(FaultFreeScenarioInModeTest, SettleLikeAFreshFullModeManagerAndSurviveCopiesAndMoves) {
    const faults::Mode mode = GetParam();
    playFaultFree(mode, firstModeSeed(mode), lastModeSeed(mode));
}

constexpr faults::Mode kIncrementalModes[] = {
    faults::Mode::Incremental, faults::Mode::IncrementalAndCutoff};

INSTANTIATE_TEST_SUITE_P(IncrementalModes, FaultFreeScenarioInModeTest,
                         ::testing::ValuesIn(kIncrementalModes),
                         [](const ::testing::TestParamInfo<faults::Mode>& param) {
                             return std::string(faults::modeName(param.param));
                         });

class FaultInjectionInModeTest
    : public ::testing::TestWithParam<std::tuple<faults::Mode, Kind>> {};

TEST_P(FaultInjectionInModeTest, EveryCallbackOfTheKindThrowsInTurn) {
    const auto [mode, kind] = GetParam();
    injectEveryCallback(kind, mode, firstModeSeed(mode), lastModeSeed(mode));
}

INSTANTIATE_TEST_SUITE_P(
    IncrementalModes, FaultInjectionInModeTest,
    ::testing::Combine(::testing::ValuesIn(kIncrementalModes), ::testing::ValuesIn(kEveryKind)),
    [](const ::testing::TestParamInfo<std::tuple<faults::Mode, Kind>>& param) {
        return std::string(faults::modeName(std::get<0>(param.param))) + "_" +
               faulthost::kindName(std::get<1>(param.param));
    });

// With update threads: every kind but the update itself, whose callback
// runs on an update thread, where a host may not call the manager (the
// injector's snapshot does); a throwing update() with threads has tests of
// its own (ParallelCallsTest).
constexpr Kind kKindsOnTheCallingThread[] = {
    Kind::ObjectSource, Kind::NotFoundHandler, Kind::EventLogger, Kind::ChangeReporter,
    Kind::ReporterNotify, Kind::ParentInfos, Kind::NodeUpdated, Kind::NodeDeleted,
    Kind::Pruner, Kind::ForbiddenEvent};

TEST(ParallelFaultFreeScenarioTest, SettleLikeAFreshManagerAndSurviveCopiesAndMoves) {
    playFaultFree(faults::Mode::Threads, firstModeSeed(faults::Mode::Threads),
                  lastModeSeed(faults::Mode::Threads));
}

class ParallelFaultInjectionTest : public ::testing::TestWithParam<Kind> {};

TEST_P(ParallelFaultInjectionTest, EveryCallbackOfTheKindThrowsInTurn) {
    injectEveryCallback(GetParam(), faults::Mode::Threads, firstModeSeed(faults::Mode::Threads),
                        lastModeSeed(faults::Mode::Threads));
}

INSTANTIATE_TEST_SUITE_P(ParallelEveryKindButTheUpdate, ParallelFaultInjectionTest,
                         ::testing::ValuesIn(kKindsOnTheCallingThread),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                             return std::string(faulthost::kindName(param.param));
                         });

}  // namespace
