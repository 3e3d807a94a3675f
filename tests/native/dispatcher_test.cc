/*
 * Checks how the dispatcher finds a command, reads its arguments and delivers its answer. The
 * Harness registers the real commands plus one echo body under a sync and an async name, so the
 * same argument errors can be compared on both paths. Its call() parses the JSON, dispatches,
 * drains the fake app and returns the answer. Async bodies run inline on the test thread, but
 * their answers wait in the app's posted work until a drain.
 */
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include "commands/registry.h"
#include "call_command.h"
#include "fake_app.h"

namespace wexa {
namespace {

using testing::FakeApp;

using testing::InlineRunner;

struct Harness {
  CommandTable table;
  FakeApp app;
  AppState state;
  InlineRunner runner;
  // Members are initialised in the order they are declared, so the dispatcher has to come after
  // the four it is built from.
  Dispatcher dispatcher{table, app, state, runner};

  Harness() {
    register_all_commands(table);
    auto echo = [](const Args& a, CommandContext&) -> Result<Json> {
      // The indexes follow the order of specs below; moving an entry there means changing its
      // accessor here.
      return Json{a.text(0), a.flag(1), a.number(2), a.count(3), a.texts(4)};
    };
    std::vector<ArgSpec> specs{{"path", ArgKind::Text},
                               {"active", ArgKind::Flag},
                               {"widthMm", ArgKind::Number},
                               {"pageCount", ArgKind::Count},
                               {"assetRefs", ArgKind::TextList}};
    table.sync("echo_all", specs, echo);
    table.async("echo_async", specs, echo);
  }

  Result<Json> call(const std::string& name, const std::string& args_json) {
    std::optional<Result<Json>> out;
    Json args = Json::parse(args_json);
    // A sync answer arrives during this call, an async one only in the drain that follows. Both
    // end up in out, which stays empty if the callback never runs.
    dispatcher.call(name, &args, [&](Result<Json> r) { out.emplace(std::move(r)); });
    app.drain();
    EXPECT_TRUE(out.has_value()) << name << " never answered";
    return out ? std::move(*out) : Result<Json>(fail("no answer"));
  }
};

constexpr const char* kGood =
    R"({"path":"a","active":true,"widthMm":210.5,"pageCount":2,"assetRefs":["x"]})";

TEST(Dispatcher, ArgumentErrorsNameTheKeyTheCommandAndTheReason) {
  struct Case {
    const char* args;
    const char* error;  // nullptr: accepted
  };
  const std::string p = "invalid args ";
  // Arguments are read in the order of specs and the first fault ends the reading, so a row needs
  // valid values only up to the key it tests: {"path":"a","active":1} lacks three later keys, yet
  // only active is named. The count bound is tried from both sides: 4294967296 is refused, while
  // 4294967295 passes and the error moves on to assetRefs. A count written as 2.0 is refused for
  // being floating point.
  const Case cases[] = {
      {kGood, nullptr},
      {R"({})", "invalid args `path` for command `echo_all`: command echo_all missing required key path"},
      {R"({"path":null})", "invalid args `path` for command `echo_all`: invalid type: null, expected a string"},
      {R"({"path":7})", "invalid args `path` for command `echo_all`: invalid type: integer `7`, expected a string"},
      {R"({"path":"a","active":1})",
       "invalid args `active` for command `echo_all`: invalid type: integer `1`, expected a boolean"},
      {R"({"path":"a","active":true,"widthMm":"1"})",
       "invalid args `widthMm` for command `echo_all`: invalid type: string \"1\", expected f64"},
      {R"({"path":"a","active":true,"widthMm":210,"pageCount":2.5})",
       "invalid args `pageCount` for command `echo_all`: invalid type: floating point `2.5`, expected u32"},
      {R"({"path":"a","active":true,"widthMm":210,"pageCount":2.0})",
       "invalid args `pageCount` for command `echo_all`: invalid type: floating point `2.0`, expected u32"},
      {R"({"path":"a","active":true,"widthMm":210,"pageCount":-1})",
       "invalid args `pageCount` for command `echo_all`: invalid value: integer `-1`, expected u32"},
      {R"({"path":"a","active":true,"widthMm":210,"pageCount":4294967296})",
       "invalid args `pageCount` for command `echo_all`: invalid value: integer `4294967296`, expected u32"},
      {R"({"path":"a","active":true,"widthMm":210,"pageCount":4294967295,"assetRefs":{}})",
       "invalid args `assetRefs` for command `echo_all`: invalid type: map, expected a sequence"},
      {R"({"path":"a","active":true,"widthMm":210,"pageCount":0,"assetRefs":["x",false]})",
       "invalid args `assetRefs` for command `echo_all`: invalid type: boolean `false`, expected a string"},
      {R"({"path":[],"active":true})",
       "invalid args `path` for command `echo_all`: invalid type: sequence, expected a string"},
      // A missing later key is reported only once the earlier ones read.
      {R"({"active":"x"})", "invalid args `path` for command `echo_all`: command echo_all missing required key path"},
  };
  for (const auto& c : cases) {
    for (const char* name : {"echo_all", "echo_async"}) {
      // A new Harness for each call, so nothing carries over between cases.
      auto r = Harness().call(name, c.args);
      if (!c.error) {
        EXPECT_TRUE(r.ok()) << name << " " << c.args << ": " << (r.ok() ? "" : r.error());
        continue;
      }
      std::string want = c.error;
      if (std::string(name) == "echo_async") {
        // The table spells its errors for echo_all; the async text is derived from it. The quoted
        // name with its two backticks is 10 characters long and must be present, since replace
        // throws on a position of npos.
        want.replace(want.find("`echo_all`"), 10, "`echo_async`");
        // The unquoted form appears only in the missing-key errors and is 16 characters long. The
        // loop ends because "command echo_async" does not contain "command echo_all".
        for (auto at = want.find("command echo_all"); at != std::string::npos; at = want.find("command echo_all"))
          want.replace(at, 16, "command echo_async");
      }
      ASSERT_FALSE(r.ok()) << name << " " << c.args;
      EXPECT_EQ(r.error(), want) << c.args;
    }
  }
  (void)p;
}

TEST(Dispatcher, ValuesArriveWithTheirKinds) {
  auto r = Harness().call("echo_all", kGood);
  ASSERT_TRUE(r.ok());
  // Comparing parsed JSON checks the kinds too: the flag comes back as a boolean and the list as
  // an array, not as text.
  EXPECT_EQ(r.value(), Json::parse(R"(["a",true,210.5,2,["x"]])"));
}

// Names are matched exactly, so a known command in other letter case is as unknown as a made-up
// one.
TEST(Dispatcher, UnknownNamesAndLetterCaseAreNotFound) {
  Harness h;
  EXPECT_EQ(h.call("no_such", "{}").error(), "Command no_such not found");
  EXPECT_EQ(h.call("Take_Pending_Open", "{}").error(), "Command Take_Pending_Open not found");
}

TEST(Dispatcher, BytesPayloadIsRefusedForTheFirstKey) {
  Harness h;
  std::optional<Result<Json>> out;
  // A null argument pointer stands for a bytes payload. There is no drain here: the refusal
  // arrives before call() returns.
  h.dispatcher.call("echo_all", nullptr, [&](Result<Json> r) { out.emplace(std::move(r)); });
  ASSERT_TRUE(out && !out->ok());
  EXPECT_EQ(out->error(),
            "invalid args `path` for command `echo_all`: command echo_all expected a value for key path "
            "but the IPC call used a bytes payload");
  // A command without arguments has nothing to refuse.
  out.reset();
  h.dispatcher.call("can_self_update", nullptr, [&](Result<Json> r) { out.emplace(std::move(r)); });
  ASSERT_TRUE(out && out->ok());
}

TEST(Dispatcher, BuiltinsIgnoreTheirArguments) {
  Harness h;
  // Neither command takes arguments, so unknown keys are passed over instead of refused.
  EXPECT_EQ(h.call("can_self_update", R"({"x":1})").value(), Json(true));
  EXPECT_EQ(h.call("debug_monitors", R"({"app":1,"state":2})").value(), Json(""));
}

TEST(Dispatcher, AsyncAnswersArriveOnlyThroughTheMainThread) {
  Harness h;
  bool answered = false;
  Json args = Json::parse(kGood);
  h.dispatcher.call("echo_async", &args, [&](Result<Json>) { answered = true; });
  // The inline runner has already finished the body by now, so a false here shows that the answer
  // was posted to the main thread and not given straight from the runner.
  EXPECT_FALSE(answered);
  h.app.drain();
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace wexa
