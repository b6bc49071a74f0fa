#include "driver/threads/threads.h"

#include <gtest/gtest.h>

#include <string>

namespace quornel {
namespace {

// The default counts are tuned on the benchmarks and may change: the cases
// speak of them by name, on a machine larger than any default (kMany
// cores) or one core short of it, so that they hold the rules, not the
// figures.
constexpr unsigned kMany = 64;
constexpr unsigned kShort = kMostThreads - 1;

TEST(Threads, TheSettingIsAMostUnderTheMachine) {
  struct Case {
    const char* setting;  // QUORNEL_THREADS, null when unset
    unsigned cores;
    int want;
  } cases[] = {
      // Unset or unusable: as the machine allows, at most the default.
      {nullptr, kMany, kMostThreads}, {nullptr, kShort, kShort}, {nullptr, 1, 1},
      {nullptr, 0, 1}, {"", kMany, kMostThreads}, {"0", kMany, kMostThreads},
      {"-2", kMany, kMostThreads}, {"65", kMany, kMostThreads}, {"four", kMany, kMostThreads},
      {"4x", kMany, kMostThreads}, {" 4", kMany, kMostThreads}, {"+4", kMany, kMostThreads},
      {"99999999999999999999", kMany, kMostThreads},
      // A whole number from 1 to 64 is a most: fewer where the machine
      // or the default gives fewer, never more.
      {"1", 15, 1}, {"1", 0, 1}, {"2", kMany, 2}, {"2", 1, 1}, {"3", kShort, 3},
      {"8", kShort, kShort}, {"64", 2, 2}, {"64", kMany, kMostThreads},
      {"007", kMany, kMostThreads}, {"64", 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(threadsfor(c.setting, c.cores), c.want)
        << (c.setting ? c.setting : "(unset)") << ", " << c.cores << " cores";
  }
  // For a drawing of texts the default goes up to its own most, and a
  // setting caps that.
  EXPECT_EQ(threadsfor(nullptr, kMany, kMostForTexts), kMostForTexts);
  EXPECT_EQ(threadsfor(nullptr, kMostForTexts - 1, kMostForTexts), kMostForTexts - 1);
  EXPECT_EQ(threadsfor("x", 0, kMostForTexts), 1);
  EXPECT_EQ(threadsfor("3", 15, kMostForTexts), 3);
  EXPECT_EQ(threadsfor("64", kMany, kMostForTexts), kMostForTexts);
}

// A drawing under kThreadsFrom runs on one thread, whatever the setting.
TEST(Threads, ASmallDrawingRunsOnOneThread) {
  struct Case {
    const char* setting;
    std::uint64_t bytes;
    int want;
  } cases[] = {
      {nullptr, 0, 1}, {nullptr, 10'000, 1}, {nullptr, kThreadsFrom - 1, 1},
      {nullptr, kThreadsFrom, kMostThreads}, {nullptr, std::uint64_t{1} << 40, kMostThreads},
      {"x", kThreadsFrom - 1, 1}, {"4", 10'000, 1}, {"64", kThreadsFrom - 1, 1},
      {"1", kThreadsFrom, 1}, {"2", kThreadsFrom, 2}, {"64", kThreadsFrom, kMostThreads},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(threadsfor(c.setting, kMany, kMostThreads, c.bytes), c.want)
        << (c.setting ? c.setting : "(unset)") << ", " << c.bytes << " bytes";
  }
  EXPECT_EQ(threadsfor(nullptr, kMany, kMostForTexts, kThreadsFrom - 1), 1);
  EXPECT_EQ(threadsfor(nullptr, kMany, kMostForTexts, kThreadsFrom), kMostForTexts);
}

// A drawing from kPipeFrom to kThreadsFrom goes through the pipeline of
// chunks on kPipeThreads threads in all; a setting and the machine cap
// that, the caller's thread counted, and where they leave fewer than
// kPipeFewest, the plain pass runs.
TEST(Threads, ThePipelineTakesAFewThreadsSetOrNot) {
  struct Case {
    const char* setting;  // QUORNEL_THREADS, null when unset
    unsigned cores;
    int want;  // threads beside the caller's
  } cases[] = {
      {nullptr, kMany, kPipeThreads - 1}, {nullptr, 0, kPipeThreads - 1},
      {"x", kMany, kPipeThreads - 1},     {"0", kMany, kPipeThreads - 1},
      {"1", kMany, 0},                    {"2", kMany, 0},
      {"3", kMany, kPipeFewest - 1},      {"64", kMany, kPipeThreads - 1},
      {nullptr, 2, 0},                    {nullptr, 3, kPipeFewest - 1},
      {nullptr, 1, 0},                    {"3", 2, 0},
      {"1", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pipethreadsfor(c.setting, c.cores), c.want)
        << (c.setting ? c.setting : "(unset)") << ", " << c.cores << " cores";
  }
}

// Record threads past the processors that the joining thread and the I/O
// threads leave free are not started: a setting of more gets those.
TEST(Threads, NoMoreRecordThreadsThanFreeProcessors) {
  struct Case {
    int records;
    unsigned cores;
    bool io;
    int want;
  } cases[] = {
      {12, 15, true, 12}, {13, 15, true, 12}, {64, 15, true, 12}, {64, 15, false, 14},
      {8, 4, true, 2},    {8, 4, false, 3},   {2, 1, true, 2},    {1, 15, true, 1},
      {4, 2, false, 2},   {64, 0, true, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(freethreads(c.records, c.cores, c.io), c.want)
        << c.records << " threads, " << c.cores << " cores, I/O threads " << c.io;
  }
}

// QUORNEL_IO_THREADS turns the I/O threads on or off whatever the record
// threads; unset or unusable, they go with more than one record thread,
// and with one from kIoThreadsFrom bytes on a machine of several cores.
TEST(Threads, TheIoSettingStandsAlone) {
  struct Case {
    const char* setting;  // QUORNEL_IO_THREADS, null when unset
    int records;
    bool want;
  } cases[] = {
      {"1", 1, true}, {"1", 4, true}, {"0", 1, false}, {"0", 4, false},
      {nullptr, 1, false}, {nullptr, 2, true}, {nullptr, 64, true},
      {"", 4, true}, {"2", 4, true}, {"01", 1, false}, {" 1", 1, false}, {"yes", 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iothreadsfor(c.setting, c.records), c.want)
        << (c.setting ? c.setting : "(unset)") << ", " << c.records << " record threads";
  }
  struct Sized {
    const char* setting;
    std::uint64_t bytes;
    unsigned cores;
    bool want;
  } sized[] = {
      {nullptr, kIoThreadsFrom - 1, 15, false}, {nullptr, kIoThreadsFrom, 15, true},
      {nullptr, kIoThreadsFrom, 1, false},      {nullptr, kIoThreadsFrom, 0, false},
      {"0", kIoThreadsFrom, 15, false},         {"1", 10'000, 15, true},
  };
  for (const Sized& c : sized) {
    EXPECT_EQ(iothreadsfor(c.setting, 1, c.bytes, c.cores), c.want)
        << (c.setting ? c.setting : "(unset)") << ", " << c.bytes << " bytes, " << c.cores
        << " cores";
  }
}

// The threads of a run, all rules together: the machine is asked for its
// processors only where an answer could change them, and what comes out
// is what the rules give with the machine's answer in hand.
int asked = 0;
unsigned fifteen() {
  ++asked;
  return 15;
}

TEST(Threads, TheMachineIsAskedOnlyWhereItDecides) {
  struct Case {
    const char* setting;  // QUORNEL_THREADS
    const char* io;       // QUORNEL_IO_THREADS
    std::uint64_t bytes;
    bool asks;
    Threads want;
    const char* forced = nullptr;  // QUORNEL_FORCETHREADS
  } cases[] = {
      {nullptr, nullptr, 10'000, false, {1, 1, false}},
      {nullptr, "1", 10'000, false, {1, 1, true}},
      {"x", nullptr, kPipeFrom - 1, false, {1, 1, false}},
      {"0", "0", 0, false, {1, 1, false}},
      {nullptr, nullptr, kPipeFrom, true, {1, 1, false, 0, kPipeThreads - 1}},
      {nullptr, nullptr, kPipeLinesFrom, true, {1, 1, false, kPipeThreads - 1, kPipeThreads - 1}},
      {nullptr, nullptr, kThreadsFrom, true, {kMostThreads, kMostForTexts, true}},
      {nullptr, "0", kThreadsFrom, true, {kMostThreads, kMostForTexts, false}},
      // A setting only takes away from what the size rules give.
      {"1", nullptr, 10'000, false, {1, 1, false}},
      {"64", nullptr, 10'000, false, {1, 1, false}},
      {"2", "0", kPipeFrom - 1, false, {1, 1, false}},
      {"1", nullptr, kIoThreadsFrom, true, {1, 1, true}},
      {"2", nullptr, kPipeFrom, true, {1, 1, false, 0, 0}},
      {"3", nullptr, kPipeFrom, true, {1, 1, false, 0, 2}},
      {"2", nullptr, kThreadsFrom, true, {2, 2, true}},
      {"64", nullptr, kThreadsFrom, true, {kMostThreads, kMostForTexts, true}},
      // A forced count stands whatever the size and the setting, beside
      // the joining and I/O threads.
      {nullptr, nullptr, 10'000, true, {12, 12, true}, "64"},
      {"1", "0", 10'000, true, {2, 2, false}, "2"},
      {"2", nullptr, kThreadsFrom, true, {8, 8, true}, "8"},
      {nullptr, nullptr, 10'000, false, {1, 1, false}, "1"},
      {nullptr, nullptr, 10'000, false, {1, 1, false}, "x"},
      {nullptr, nullptr, kThreadsFrom, true, {kMostThreads, kMostForTexts, true}, "0"},
  };
  for (const Case& c : cases) {
    asked = 0;
    const Threads t = threadsof(c.setting, c.io, c.bytes, fifteen, c.forced);
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + ", " +
                 (c.io ? c.io : "(unset)") + ", " + std::to_string(c.bytes) + " bytes, forced " +
                 (c.forced ? c.forced : "(unset)"));
    EXPECT_EQ(asked, c.asks ? 1 : 0);
    EXPECT_EQ(t.records, c.want.records);
    EXPECT_EQ(t.textrecords, c.want.textrecords);
    EXPECT_EQ(t.io, c.want.io);
    EXPECT_EQ(t.textpipe, c.want.textpipe);
    EXPECT_EQ(t.pipe, c.want.pipe);
  }
}

// The plan of a run from end to end: the record threads and the I/O
// threads for each size, density of texts, setting and machine, and the
// look at the records each takes to decide (none, the first 32 KiB, the
// first block). The counts are those the runs in bench/README.md chose;
// a row that changes is a change of the default, on purpose or not.
unsigned machine = 0;
unsigned machinecores() { return machine; }

enum class Looked { none, small, block };

TEST(Threads, ThePlanForEverySizeDensitySettingAndMachine) {
  constexpr std::uint64_t kTiny = 10'000;
  constexpr std::size_t kBlock = 256 << 10;
  struct Case {
    const char* setting;  // QUORNEL_THREADS
    const char* io;       // QUORNEL_IO_THREADS
    std::uint64_t bytes;
    unsigned cores;
    bool texts;  // what the look finds, where one is taken
    int records;
    bool wantio;
    Looked looked;
    const char* forced = nullptr;  // QUORNEL_FORCETHREADS
  } cases[] = {
      // Unset, on a large machine: by size and density.
      {nullptr, nullptr, 0, 15, true, 1, false, Looked::none},
      {nullptr, nullptr, kTiny, 15, false, 1, false, Looked::none},
      {nullptr, nullptr, kTiny, 15, true, 1, false, Looked::none},
      {nullptr, nullptr, kPipeFrom - 1, 15, true, 1, false, Looked::none},
      {nullptr, nullptr, kThreadsFrom, 15, false, 4, true, Looked::block},
      {nullptr, nullptr, kThreadsFrom, 15, true, 8, true, Looked::block},
      {nullptr, nullptr, std::uint64_t{1} << 40, 15, true, 8, true, Looked::block},
      // Smaller machines: the counts the processors leave free.
      {nullptr, nullptr, kThreadsFrom, 9, true, 6, true, Looked::block},
      {nullptr, nullptr, kThreadsFrom, 9, false, 4, true, Looked::block},
      {nullptr, nullptr, kThreadsFrom, 4, true, 2, true, Looked::none},
      {nullptr, nullptr, kThreadsFrom, 2, false, 2, true, Looked::none},
      {nullptr, nullptr, kThreadsFrom, 1, true, 1, false, Looked::none},
      {nullptr, nullptr, kIoThreadsFrom, 1, true, 1, false, Looked::none},
      {nullptr, nullptr, kThreadsFrom, 0, true, 1, false, Looked::none},
      // QUORNEL_THREADS: a most, under the size rules and the machine.
      {"1", nullptr, kIoThreadsFrom - 1, 15, true, 1, false, Looked::none},
      {"1", nullptr, kThreadsFrom - 1, 15, true, 1, true, Looked::none},
      {"1", nullptr, kIoThreadsFrom, 15, true, 1, true, Looked::none},
      {"1", nullptr, kIoThreadsFrom, 1, true, 1, false, Looked::none},
      {"6", nullptr, kTiny, 15, true, 1, false, Looked::none},
      {"64", nullptr, kTiny, 15, true, 1, false, Looked::none},
      {"64", "0", kTiny, 15, true, 1, false, Looked::none},
      {"64", nullptr, kTiny, 0, true, 1, false, Looked::none},
      {"2", "0", kTiny, 15, true, 1, false, Looked::none},
      {"3", nullptr, kPipeFrom - 1, 15, true, 1, false, Looked::none},
      // Too few threads for the pipeline: from kIoThreadsFrom, two record
      // threads in the block layer for a drawing mostly of texts, the plain
      // pass for one of lines.
      {"2", nullptr, kIoThreadsFrom - 1, 15, true, 1, false, Looked::none},
      {"2", nullptr, kIoThreadsFrom, 15, true, 2, true, Looked::small},
      {"2", nullptr, kThreadsFrom - 1, 15, true, 2, true, Looked::small},
      {"2", nullptr, kThreadsFrom - 1, 15, false, 1, true, Looked::small},
      {"2", "0", kThreadsFrom - 1, 15, true, 2, false, Looked::small},
      {nullptr, nullptr, kIoThreadsFrom, 2, true, 2, true, Looked::small},
      {nullptr, nullptr, kIoThreadsFrom, 2, false, 1, true, Looked::small},
      {"1", nullptr, kThreadsFrom - 1, 2, true, 1, true, Looked::none},
      {"2", nullptr, kThreadsFrom, 15, true, 2, true, Looked::none},
      {"3", nullptr, kThreadsFrom, 15, true, 3, true, Looked::none},
      {"6", nullptr, kThreadsFrom, 15, false, 4, true, Looked::block},
      {"6", nullptr, kThreadsFrom, 15, true, 6, true, Looked::block},
      {"64", nullptr, kThreadsFrom, 15, true, 8, true, Looked::block},
      {"64", nullptr, std::uint64_t{1} << 40, 9, true, 6, true, Looked::block},
      {"8", nullptr, kThreadsFrom, 0, true, 1, false, Looked::none},
      {"x", nullptr, kThreadsFrom, 15, true, 8, true, Looked::block},
      // QUORNEL_FORCETHREADS, for the tests: one count for every drawing,
      // whatever QUORNEL_THREADS, within the processors left free.
      {nullptr, nullptr, kTiny, 15, true, 6, true, Looked::none, "6"},
      {"1", nullptr, kTiny, 15, false, 6, true, Looked::none, "6"},
      {nullptr, nullptr, kThreadsFrom, 15, false, 6, true, Looked::none, "6"},
      {nullptr, nullptr, kPipeFrom, 15, true, 6, true, Looked::none, "6"},
      {nullptr, nullptr, kTiny, 15, true, 12, true, Looked::none, "64"},
      {nullptr, "0", kTiny, 15, true, 14, false, Looked::none, "64"},
      {nullptr, nullptr, kTiny, 0, true, 64, true, Looked::none, "64"},
      {nullptr, "0", kTiny, 15, true, 2, false, Looked::none, "2"},
      {"8", nullptr, kThreadsFrom, 15, true, 1, true, Looked::none, "1"},
      {"8", nullptr, kPipeFrom, 15, true, 1, false, Looked::none, "1"},
      {nullptr, nullptr, kTiny, 15, true, 1, false, Looked::none, "x"},
      // QUORNEL_IO_THREADS: on or off, the record threads as they are.
      {nullptr, "0", kThreadsFrom, 15, true, 8, false, Looked::block},
      {nullptr, "0", kThreadsFrom, 4, true, 3, false, Looked::none},
      {nullptr, "0", kThreadsFrom, 6, true, 5, false, Looked::block},
      {nullptr, "1", kTiny, 15, true, 1, true, Looked::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + ", " +
                 (c.io ? c.io : "(unset)") + ", " + std::to_string(c.bytes) + " bytes, " +
                 std::to_string(c.cores) + " cores, " + (c.texts ? "texts" : "lines") +
                 ", forced " + (c.forced ? c.forced : "(unset)"));
    machine = c.cores;
    const Threads t = threadsof(c.setting, c.io, c.bytes, machinecores, c.forced);
    int looks = 0;
    std::size_t seen = 0;
    const int records = recordthreadsof(t, kBlock, [&](std::size_t bytes) {
      ++looks;
      seen = bytes;
      return c.texts;
    });
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(t.io, c.wantio);
    EXPECT_EQ(t.pipe, 0);
    EXPECT_EQ(t.textpipe, 0);
    const Looked looked = looks == 0             ? Looked::none
                          : seen == kBlock       ? Looked::block
                          : seen == kSmallLook   ? Looked::small
                                                 : Looked{-1};
    EXPECT_EQ(looked, c.looked);
    EXPECT_LE(looks, 1);
  }
  // From kPipeFrom to kThreadsFrom, the pipeline of chunks: for a drawing
  // mostly of texts, seen in its first kSmallLook bytes, and from
  // kPipeLinesFrom for any drawing, with no look; one record thread (its
  // caller), and the I/O threads from kIoThreadsFrom or as asked for.
  struct Piped {
    const char* setting;  // QUORNEL_THREADS
    const char* io;       // QUORNEL_IO_THREADS
    std::uint64_t bytes;
    unsigned cores;
    bool texts;  // what the look finds, where one is taken
    int pipe;
    bool wantio;
    bool looks;
  } piped[] = {
      {nullptr, nullptr, kPipeFrom, 15, true, 3, false, true},
      {nullptr, nullptr, kPipeFrom, 15, false, 0, false, true},
      {nullptr, nullptr, kPipeLinesFrom - 1, 15, false, 0, false, true},
      {nullptr, nullptr, kPipeLinesFrom - 1, 15, true, 3, false, true},
      {nullptr, nullptr, kPipeLinesFrom, 15, false, 3, false, false},
      {nullptr, nullptr, kPipeLinesFrom, 15, true, 3, false, false},
      {nullptr, nullptr, kIoThreadsFrom - 1, 15, false, 3, false, false},
      // From kIoThreadsFrom, the reading and writing threads beside it.
      {nullptr, nullptr, kIoThreadsFrom, 15, false, 3, true, false},
      {nullptr, nullptr, kThreadsFrom - 1, 15, false, 3, true, false},
      {nullptr, nullptr, kIoThreadsFrom, 1, true, 0, false, false},
      {nullptr, "0", kThreadsFrom - 1, 15, true, 3, false, false},
      {"3", nullptr, kThreadsFrom - 1, 15, true, 2, true, false},
      {nullptr, nullptr, kPipeFrom, 4, true, 3, false, true},
      {nullptr, nullptr, kPipeFrom, 3, true, 2, false, true},
      {nullptr, nullptr, kPipeFrom, 2, true, 0, false, false},
      {nullptr, nullptr, kPipeFrom, 1, true, 0, false, false},
      {nullptr, nullptr, kPipeFrom, 0, true, 3, false, true},
      {"1", nullptr, kPipeFrom, 15, true, 0, false, false},
      {"2", nullptr, kPipeFrom, 15, true, 0, false, false},
      {"3", nullptr, kPipeFrom, 15, true, 2, false, true},
      {"3", nullptr, kPipeFrom, 15, false, 0, false, true},
      {"6", nullptr, kIoThreadsFrom - 1, 15, true, 3, false, false},
      {"6", nullptr, kThreadsFrom - 1, 15, true, 3, true, false},
      {"0", nullptr, kPipeFrom, 15, true, 3, false, true},
      {nullptr, "1", kPipeFrom, 15, true, 3, true, true},
      {nullptr, "1", kPipeFrom, 15, false, 0, true, true},
      {"1", "1", kPipeFrom, 15, true, 0, true, false},
      {nullptr, "0", kPipeFrom, 15, true, 3, false, true},
  };
  for (const Piped& c : piped) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + ", " +
                 (c.io ? c.io : "(unset)") + ", " + std::to_string(c.bytes) + " bytes, " +
                 std::to_string(c.cores) + " cores, " + (c.texts ? "texts" : "lines") +
                 ", the pipeline");
    machine = c.cores;
    const Threads t = threadsof(c.setting, c.io, c.bytes, machinecores);
    int looks = 0;
    std::size_t seen = 0;
    const TextLook look = [&](std::size_t bytes) {
      ++looks;
      seen = bytes;
      return c.texts;
    };
    EXPECT_EQ(pipethreadsof(t, look), c.pipe);
    EXPECT_EQ(looks, c.looks ? 1 : 0);
    if (c.looks) {
      EXPECT_EQ(seen, kSmallLook);
    }
    EXPECT_EQ(recordthreadsof(t, kBlock, look), 1);
    EXPECT_LE(looks, 1);
    EXPECT_EQ(t.io, c.wantio);
  }
}

}  // namespace
}  // namespace quornel
