/*
 * Checks helpers of the shell by plain function calls: turning asset URLs into local paths,
 * parsing byte ranges, saving and restoring window geometry, and choosing GPU painting. Tables of
 * inputs with expected results carry the edge cases. The tests that need the disk build a folder
 * named after the process id and remove it at the end, and no state passes from one test to
 * another.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/local_file.h"
#include "shell/painting.h"
#include "shell/window_state.h"

namespace wexa::shell {
namespace {

namespace fs = std::filesystem;

TEST(LocalFileUrl, NamesAbsolutePathsOnly) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  // The path is cut at a raw "?" or "#" before it is decoded: "%2Ftmp%2Fa%231.png#t=5" loses
  // "#t=5" first, then "%23" becomes "#", giving "/tmp/a#1.png". Encoded and plain paths both end
  // up with one leading slash. A broken escape, another host or scheme, and an empty path give
  // nullopt.
  const Case cases[] = {
      {"asset://localhost/%2Fhome%2Fme%2Fdeck%20one%2Fa.png", "/home/me/deck one/a.png"},
      {"asset://localhost/home/me/a.png", "/home/me/a.png"},
      {"asset://localhost/%2Ftmp%2Fa.png?v=3#frag", "/tmp/a.png"},
      {"asset://localhost/%2Ftmp%2F%C3%BC.png", "/tmp/\xC3\xBC.png"},
      // An encoded "#" or "?" is part of the file's name, not a fragment or query.
      {"asset://localhost/%2Ftmp%2Fpics%20dir%2Fa%231%3F.png", "/tmp/pics dir/a#1?.png"},
      {"asset://localhost/%2Ftmp%2Fa%231.png#t=5", "/tmp/a#1.png"},
      {"asset://localhost/%2Ftmp%2Fa%00.png", std::nullopt},  // an encoded NUL would cut the path
      {"asset://localhost/%2Ftmp%2Fa%2", std::nullopt},
      {"asset://localhost/%zz", std::nullopt},
      {"asset://other/%2Ftmp%2Fa.png", std::nullopt},
      {"wexa://localhost/%2Ftmp%2Fa.png", std::nullopt},
      {"asset://localhost/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_path_from_url(c.url), c.path) << c.url;
}

TEST(LocalFileUrl, RangeHeaders) {
  struct Case {
    const char* header;
    uint64_t size;
    RangeParse result;
    uint64_t first, last;
  };
  // Both ends are inclusive, so 1000 bytes end at 999. "bytes=-100" asks for the last 100 bytes
  // and starts at 1000 - 100 = 900; "bytes=-5000" is longer than the file and starts at 0. A start
  // of 1000 is Unsatisfiable, while reversed, multiple, foreign or malformed ranges give None.
  const Case cases[] = {
      {"bytes=0-99", 1000, RangeParse::Ok, 0, 99},
      {"bytes=500-", 1000, RangeParse::Ok, 500, 999},
      {"bytes=-100", 1000, RangeParse::Ok, 900, 999},
      {"bytes=-5000", 1000, RangeParse::Ok, 0, 999},
      {"bytes=900-5000", 1000, RangeParse::Ok, 900, 999},
      {"bytes=1000-", 1000, RangeParse::Unsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeParse::Unsatisfiable, 0, 0},
      {"bytes=5-2", 1000, RangeParse::None, 0, 0},
      {"bytes=0-1,5-6", 1000, RangeParse::None, 0, 0},
      {"items=0-1", 1000, RangeParse::None, 0, 0},
      {"bytes=x-1", 1000, RangeParse::None, 0, 0},
  };
  for (const auto& c : cases) {
    ByteRange r;
    ASSERT_EQ(parse_range(c.header, c.size, r), c.result) << c.header;
    // The bounds are compared for Ok alone; the zeros in the other rows are never read.
    if (c.result == RangeParse::Ok) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
}

TEST(WindowState, RoundTripsAndToleratesDamage) {
  fs::path dir = fs::temp_directory_path() / ("wexa-ws-" + std::to_string(::getpid()));
  // Neither the folder nor "sub" exists yet, so saving has to create both.
  fs::path file = dir / "sub" / ".window-state.json";
  // "other" leaves out the zoom, which must then load as 1.0.
  WindowStates states{{"main", {10, 20, 1200, 800, true, true, 1.25}}, {"other", {0, 0, 300, 200, false, false}}};
  ASSERT_TRUE(save_window_states(file, states));
  auto back = load_window_states(file);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back["main"].x, 10);
  EXPECT_EQ(back["main"].width, 1200);
  EXPECT_TRUE(back["main"].maximized);
  EXPECT_DOUBLE_EQ(back["main"].zoom, 1.25);
  EXPECT_FALSE(back["other"].has_position);
  EXPECT_DOUBLE_EQ(back["other"].zoom, 1.0);

  // A zoom the window would refuse, or none, starts it unzoomed; the size still holds.
  for (const char* text : {R"({"main":{"width":1200,"height":800,"zoom":9}})", R"({"main":{"width":1200,"height":800,"zoom":"big"}})",
                           R"({"main":{"width":1200,"height":800}})"}) {
    std::ofstream(file, std::ios::trunc) << text;
    auto read = load_window_states(file);
    ASSERT_EQ(read.count("main"), 1u) << text;
    EXPECT_DOUBLE_EQ(read["main"].zoom, 1.0) << text;
  }

  // Broken JSON, a non-object, a width of the wrong type and a negative width each give an empty
  // map instead of an error.
  for (const char* text : {"", "not json", "[1,2]", R"({"main":{"width":"wide","height":2}})",
                           R"({"main":{"width":-5,"height":600}})"}) {
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_TRUE(load_window_states(file).empty()) << text;
  }
  EXPECT_TRUE(load_window_states(dir / "missing.json").empty());
  // Valid, but past any size a window state reaches: not read.
  std::ofstream(file, std::ios::trunc) << R"({"main":{"width":1200,"height":800}})"
                                       << std::string(1024 * 1024, ' ');
  // Trailing spaces are valid JSON and the same object loaded above, so only the length, just over
  // 1 MiB, can explain the empty result.
  EXPECT_TRUE(load_window_states(file).empty());
  fs::remove_all(dir);
}

TEST(WindowState, PositionMustLieOnAPresentMonitor) {
  const std::vector<Monitor> two = {{"left", 0, 0, 1920, 1080, 1}, {"right", 1920, 0, 1280, 1024, 1}};
  struct Case {
    int x, y;
    bool restored;
  };
  // Together the monitors span x from 0 to 3199, so 3300 is past the right edge, and a window at
  // -2000 ends at -1200. At y = 1070 just 10 rows remain above the left monitor's bottom at 1080,
  // too few to count, whereas x = -10 still shows 790 of 800 columns.
  const Case cases[] = {
      {100, 100, true},    {2000, 50, true},   {1900, 10, true},   // partly on the left monitor
      {3300, 100, false},  {-2000, 0, false},  {100, 1070, false},  // off every monitor
      {-10, 0, true},                                                // nudged past the edge, still grabbable
  };
  for (const auto& c : cases) {
    WindowGeometry g{c.x, c.y, 800, 600, false, true};
    EXPECT_EQ(position_on_monitors(g, two), c.restored) << c.x << "," << c.y;
  }
  // The point 0,0 lies on the left monitor, so the refusal comes from has_position being false.
  WindowGeometry unplaced{0, 0, 800, 600, false, false};
  EXPECT_FALSE(position_on_monitors(unplaced, two));
}

TEST(Painting, GpuOnlyWithARenderNodeAndNoSoftwareRequest) {
  const fs::path dri = fs::temp_directory_path() / ("wexa-dri-" + std::to_string(::getpid()));
  // A leftover folder from an earlier process with the same id would spoil the first check.
  fs::remove_all(dri);
  EXPECT_FALSE(gpu_available(dri, nullptr)) << "no folder at all";
  fs::create_directories(dri);
  std::ofstream(dri / "card0").put('x');
  EXPECT_FALSE(gpu_available(dri, nullptr)) << "a display node alone renders nothing";
  // An ordinary one-byte file is enough here, so the test runs on machines without a GPU.
  std::ofstream(dri / "renderD128").put('x');
  struct Case {
    const char* software;
    bool gpu;
  };
  // Unset, empty and "0" leave the GPU in use; "1" and "true" ask for software painting.
  const Case cases[] = {{nullptr, true}, {"", true}, {"0", true}, {"1", false}, {"true", false}};
  for (const auto& c : cases) EXPECT_EQ(gpu_available(dri, c.software), c.gpu) << (c.software ? c.software : "(unset)");
  fs::remove_all(dri);
}

}  // namespace
}  // namespace wexa::shell
