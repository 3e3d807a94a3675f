/*
 * Runs the PDF export and print dialog commands against a fake app whose print hook plays the page
 * engine. A typical test sets the hook with engine(), calls run(), which puts the command on a
 * worker thread while the test thread drains the app's queue, and then compares the target and the
 * folder listings with what should be left. The hook records what it found in seen_, and parks
 * callbacks it does not answer in pending_ so that a test can answer them late. Each fixture test
 * has its own temporary tree and points XDG_CACHE_HOME into it; that variable belongs to the whole
 * process, so these tests cannot run in parallel threads.
 */
#include "commands/pdf/pdf_export.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "commands/base64.h"
#include "commands/document_files.h"
#include "commands/paths.h"
#include "fake_app.h"
#include "test_files.h"
#include "lib/dispatcher.h"
#include "pdf_fixture.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::put;
using namespace std::chrono_literals;
using testing::FakeApp;

// A missing folder gives the same empty list as an empty one, so a check on the cache holds
// whether or not it was ever created. The names are sorted because directory_iterator promises no
// order and the tests compare against fixed lists.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// GLib undoes the URL's percent escapes and hands back a string the caller must free, or null for
// a URL it cannot convert, which becomes an empty path here.
std::string path_of(const std::string& url) {
  gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

// What the engine saw at the moment it was asked to print.
struct Seen {
  // The bytes are copied during the print because the page file is gone by the time run() returns.
  std::string page_path, page_bytes;
  bool output_existed = false;
};

class PdfExport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir("wexa-pdf");
    ASSERT_FALSE(dir_.empty());
    // Copied into a string at once, since the setenv below may invalidate the pointer from getenv.
    // The optional tells an unset variable from one set to nothing, and TearDown restores either
    // state.
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_cache_ = old;
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    // Has to follow the setenv, so that cache_ names the folder inside dir_ and not the user's own
    // cache.
    cache_ = app_cache_dir();
    out_ = dir_ / "out";
    fs::create_directories(out_);
    target_ = out_ / "talk.pdf";
  }
  void TearDown() override {
    if (old_cache_) ::setenv("XDG_CACHE_HOME", old_cache_->c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
    fs::remove_all(dir_);
  }

  // The default page is 254 × 142.875 mm, that is 10 × 5.625 inches or 720 × 405 pt. target_ is
  // read at the call, so a test that changes it must do so first.
  PdfExportRequest request(std::string html = "<p>hi</p>") {
    return {std::move(html), target_.string(), 254, 142.875};
  }

  // The body blocks its worker; this thread plays the main loop meanwhile.
  Result<Json> run(const PdfExportRequest& req, PrintWaits waits = {}) {
    // The async policy is required: a deferred task would never report ready, and the loop below
    // would spin for good. Capturing by reference holds because the answer is collected before
    // this function returns.
    auto answer = std::async(std::launch::async, [&] { return export_pdf_native(app_, req, waits); });
    while (answer.wait_for(1ms) != std::future_status::ready) app_.drain();
    // Work posted between the last drain in the loop and the worker's end is still queued here;
    // running it now keeps it from landing in the middle of the test's checks.
    app_.drain();
    return answer.get();
  }

  // A fake engine that notes what it saw, writes `pdf` (when given) and
  // answers `status` (when given; otherwise it never answers).
  void engine(std::optional<std::string> pdf, std::optional<Status> status) {
    // The hook outlives this call, so it takes `pdf` and `status` by value. A later engine()
    // replaces the hook, but seen_ and the pending lists carry over.
    app_.on_print = [this, pdf, status](const PrintJob& job, std::function<void(Status)> done) {
      seen_.page_path = path_of(job.page_url);
      seen_.page_bytes = slurp(seen_.page_path);
      // Looked up before the write below, which would create the file and hide whether the command
      // had reserved it.
      seen_.output_existed = fs::exists(job.output_path);
      // The file is written before the answer, because the answer is what lets the command go on
      // to read it.
      if (pdf) put(job.output_path, *pdf);
      if (status) done(*status);
      else {
        // Both lists grow together, so pending_[i] answers the print whose output is
        // pending_outputs_[i].
        pending_.push_back(std::move(done));
        pending_outputs_.push_back(job.output_path);
      }
    };
  }

  fs::path dir_, cache_, out_, target_;
  std::optional<std::string> old_cache_;
  FakeApp app_;
  Seen seen_;
  std::vector<std::function<void(Status)>> pending_;
  std::vector<std::string> pending_outputs_;
};

TEST_F(PdfExport, PrintsFromACachedPageAndReplacesTheTarget) {
  put(target_, "last week's export");
  const std::string html = "<!doctype html><p>Grüße – 日本</p>";
  const std::string pdf = "%PDF-1.4\nnew pages\n";
  engine(pdf, ok_status());

  auto answer = run(request(html));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value(), Json(nullptr));
  EXPECT_EQ(slurp(target_), pdf);

  ASSERT_EQ(app_.print_jobs.size(), 1u);
  const PrintJob& job = app_.print_jobs[0];
  // The one group captures the digits of the page's name; the job's label must be built from the
  // same number.
  std::smatch m;
  const std::string page_name = fs::path(seen_.page_path).filename().string();
  ASSERT_TRUE(std::regex_match(page_name, m, std::regex(R"(wexa-print-(\d+)\.html)"))) << page_name;
  EXPECT_EQ(fs::path(seen_.page_path).parent_path(), cache_);
  EXPECT_EQ(seen_.page_bytes, html) << "the page holds the document byte for byte";
  EXPECT_EQ(job.label, "wexa-print-" + m[1].str());
  EXPECT_EQ(job.page_url.rfind("file:///", 0), 0u);
  EXPECT_EQ(job.width_mm, 254);
  // An exact comparison is fine for this double: 142.875 is 142 + 7/8, which binary holds without
  // rounding.
  EXPECT_EQ(job.height_mm, 142.875);
  EXPECT_EQ(job.load_timeout_ms, 30000);
  EXPECT_EQ(job.ready_timeout_ms, 15000);
  EXPECT_EQ(job.print_timeout_ms, 60000);
  // The engine never writes the user's file itself.
  EXPECT_NE(job.output_path, target_.string());
  // Sharing the target's folder keeps the scratch file on the same file system, where a rename can
  // replace the target in one step.
  EXPECT_EQ(fs::path(job.output_path).parent_path(), out_);
  EXPECT_TRUE(seen_.output_existed) << "the scratch name is taken before the print";

  EXPECT_TRUE(names_in(cache_).empty()) << "the print page is removed";
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"talk.pdf"});
}

// Whatever goes wrong in the engine, the target keeps its old bytes and
// neither the print page nor the scratch file stays behind.
TEST_F(PdfExport, FailedPrintsLeaveNothingBehind) {
  const struct {
    const char* what;
    std::optional<std::string> pdf;
    std::optional<Status> status;  // none: the engine never answers
    std::string error;
  } cases[] = {
      {"engine error after a partial write", "%PDF-1.4\nhalf", Status(fail("PrintToPdf error: boom")),
       "PrintToPdf error: boom"},
      {"engine time-out", "%PDF-1.4\nhalf", Status(fail("PrintToPdf timed out")), "PrintToPdf timed out"},
      {"no answer at all", std::nullopt, std::nullopt, "PrintToPdf timed out"},
      {"success without a file", std::nullopt, ok_status(), "PrintToPdf completed but reported failure"},
      {"success with no PDF in the file", "<html>", ok_status(), "PrintToPdf completed but reported failure"},
      {"view not created", std::nullopt, Status(fail("create print window: no display")),
       "create print window: no display"},
  };
  put(target_, "last week's export");
  // The cases share one target and one app, so each also relies on the one before it having left
  // both folders as they were.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine(c.pdf, c.status);
    PrintWaits waits;
    if (!c.status) waits = {1, 1, 1, 0};  // only the command's own wait can end this one
    auto answer = run(request(), waits);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(slurp(target_), "last week's export");
    EXPECT_TRUE(names_in(cache_).empty());
    EXPECT_EQ(names_in(out_), std::vector<std::string>{"talk.pdf"});
  }
  // An engine that writes and answers after the command gave up changes
  // nothing, and its late scratch file does not stay behind.
  ASSERT_EQ(pending_.size(), 1u);
  // The listing above showed the scratch file gone, so this creates it again, as a slow engine
  // would. No worker is waiting any more, so the late answer itself has to lead to its removal.
  put(pending_outputs_[0], "%PDF-1.4\nlate");
  pending_[0](ok_status());
  EXPECT_EQ(slurp(target_), "last week's export");
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"talk.pdf"});
}

// What a run killed midway left (its scratch file beside the target, its
// print page in the cache folder) goes with the next export there; young
// files, which may be another export's in progress, stay.
TEST_F(PdfExport, AnExportSweepsWhatKilledRunsLeft) {
  fs::create_directories(cache_);
  // Sets both file times back by `seconds`. The assertion inside needs a lambda that returns void,
  // and a failure there leaves only the lambda, not the test.
  const auto age = [](const fs::path& p, int64_t seconds) {
    const struct timespec then[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), then, AT_SYMLINK_NOFOLLOW), 0) << p;
  };
  // The numbers in the names do not decide what is swept: the stale and the young files differ by
  // a single millisecond there, and only the file times set below tell them apart.
  const fs::path stale_scratch = out_ / "talk.pdf.print-1700000000000.wexa-tmp";
  const fs::path young_scratch = out_ / "talk.pdf.print-1700000000001-2.wexa-tmp";
  const fs::path stale_page = cache_ / "wexa-print-1700000000000-1.html";
  const fs::path young_page = cache_ / "wexa-print-1700000000001.html";
  // As old as the stale page, but with no number after the prefix, so it shows that age alone does
  // not get a file removed.
  const fs::path other = cache_ / "wexa-print-notes.html";
  for (const auto& p : {stale_scratch, young_scratch, stale_page, young_page, other}) put(p, "left over");
  for (const auto& p : {stale_scratch, stale_page, other}) age(p, kStaleTempSeconds + 60);
  engine(std::string("%PDF-1.4\n"), ok_status());
  auto answer = run(request());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(fs::exists(stale_scratch));
  EXPECT_FALSE(fs::exists(stale_page));
  EXPECT_TRUE(fs::exists(young_scratch));
  EXPECT_TRUE(fs::exists(young_page));
  EXPECT_TRUE(fs::exists(other));
}

// The user cancels while the engine prints: the print completes, but the
// target keeps its old bytes and no scratch file stays; the next export
// prints as ever.
TEST_F(PdfExport, ACancelDuringThePrintWritesNothing) {
  put(target_, "last week's export");
  // Cancelling between the write and the answer is the hardest moment: a complete PDF is ready and
  // the engine reports success, yet the export must still fail.
  app_.on_print = [](const PrintJob& job, std::function<void(Status)> done) {
    put(job.output_path, "%PDF-1.4\ncancelled pages\n");
    cancel_pdf_exports();
    done(ok_status());
  };
  auto answer = run(request());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kPdfExportCancelled);
  EXPECT_EQ(slurp(target_), "last week's export");
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"talk.pdf"});
  EXPECT_TRUE(names_in(cache_).empty());

  // The cancel must end with the export it hit; if it lingered, this second run would be refused
  // too.
  engine(std::string("%PDF-1.4\nnew pages\n"), ok_status());
  auto next = run(request());
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(slurp(target_), "%PDF-1.4\nnew pages\n");
}

// The engine's PDF reaches the user with its pictures stored once each, a
// photo the page carried as JPEG as that very file; a file the rewrite
// cannot read reaches them as the engine wrote it (the tests above).
TEST_F(PdfExport, TheExportStoresThePagesPicturesOnce) {
  const testing::Picture photo = testing::photo(600, 400);
  // Three pages draw the photo 4, 4 and 2 inches wide, and the fixture writes a separate lossless
  // copy for each. At 4 inches, 600 pixels make 150 per inch, so there is no surplus resolution to
  // shrink away and the JPEG can be kept whole.
  const std::string printed = testing::engine_pdf({photo}, {{0, 0, 4.0}, {0, 1, 4.0}, {0, 2, 2.0}}, 3);
  engine(printed, ok_status());
  auto answer = run(request("<img src=\"data:image/jpeg;base64," + base64_encode(photo.jpeg) + "\">"));
  ASSERT_TRUE(answer) << answer.error();
  const std::string saved = slurp(target_);
  EXPECT_LT(saved.size(), printed.size() / 3);
  const auto pages = testing::pictures_on_pages(saved);
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& page : pages) {
    ASSERT_EQ(page.size(), 1u);
    // The same object id on each page proves that one stored picture is shared, not three equal
    // ones.
    EXPECT_EQ(page[0].id, pages[0][0].id);
    // Compared inside EXPECT_TRUE so that a failure does not print the whole binary file.
    EXPECT_TRUE(page[0].stored == photo.jpeg);
  }
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"talk.pdf"});
}

TEST_F(PdfExport, TakenNamesGetASuffixAndAreLeftAlone) {
  // Every name this export could pick for the next seconds is taken (by an
  // export in the same millisecond, or one that was killed).
  fs::create_directories(cache_);
  // The planted names cover 3000 milliseconds from now, so the export has to pick its name within
  // that window, planting time included. If the clock reads 5000, wexa-print-5000.html is taken
  // and the label becomes wexa-print-5000-1; talk.pdf.print-5000-1.wexa-tmp is taken as well, so
  // the scratch file gets a further suffix and ends in 5000-1-1. The planted files are fresh, so
  // the sweep of stale leftovers does not clear them away.
  const uint64_t now = wall_clock_ms();
  for (uint64_t ms = now; ms < now + 3000; ++ms) {
    put(cache_ / ("wexa-print-" + std::to_string(ms) + ".html"), "someone else's");
    put(out_ / ("talk.pdf.print-" + std::to_string(ms) + "-1.wexa-tmp"), "someone else's");
  }
  const size_t planted = names_in(cache_).size() + names_in(out_).size();
  engine("%PDF-1.4\n", ok_status());
  ASSERT_TRUE(run(request()));

  const PrintJob& job = app_.print_jobs.at(0);
  EXPECT_TRUE(std::regex_match(job.label, std::regex(R"(wexa-print-\d+-1)"))) << job.label;
  EXPECT_EQ(fs::path(seen_.page_path).filename().string(), job.label + ".html");
  EXPECT_TRUE(std::regex_match(fs::path(job.output_path).filename().string(),
                               std::regex(R"(talk\.pdf\.print-\d+-1-1\.wexa-tmp)")))
      << job.output_path;
  EXPECT_EQ(names_in(cache_).size() + names_in(out_).size(), planted + 1) << "only talk.pdf is new";
  for (const auto& name : names_in(cache_)) EXPECT_EQ(slurp(cache_ / name), "someone else's") << name;
}

TEST_F(PdfExport, RefusesBeforeWritingAnything) {
  // A regular file where a folder is needed makes creating the cache below it fail, even for a
  // user whom permissions would not stop.
  put(dir_ / "a-file", "");
  const struct {
    const char* what;
    PdfExportRequest req;
    std::string cache;  // XDG_CACHE_HOME, or empty to keep the test's
    std::string error;
  } cases[] = {
      {"no such folder", {"<p/>", (out_ / "missing" / "x.pdf").string(), 210, 297}, "",
       "Failed to write file: No such file or directory"},
      {"no file name", {"<p/>", (out_ / "..").string(), 210, 297}, "", "Invalid path: no filename"},
      {"zero width", {"<p/>", target_.string(), 0, 297}, "", "PrintToPdf call failed: "},
      {"negative height", {"<p/>", target_.string(), 210, -1}, "", "PrintToPdf call failed: "},
      {"cache folder under a file", request(), (dir_ / "a-file").string(), "write temp html: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The variable is changed for this one run and put back straight after, ahead of the
    // assertions, since a failing ASSERT leaves the test at once.
    if (!c.cache.empty()) ::setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
    auto answer = run(c.req);
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    ASSERT_FALSE(answer);
    // Only the start of the message is compared, as some of the expected texts end where a detail
    // follows.
    EXPECT_EQ(answer.error().rfind(c.error, 0), 0u) << answer.error();
    EXPECT_TRUE(app_.print_jobs.empty());
    EXPECT_TRUE(names_in(cache_).empty());
    EXPECT_TRUE(names_in(out_).empty());
  }
}

TEST_F(PdfExport, CommandReadsTheBridgeArguments) {
  CommandTable table;
  register_pdf_commands(table);
  const Command* command = table.find("export_pdf_native");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->mode, Mode::Async);
  // Builds a full set of arguments in which only pageCount varies, so a refusal in the loop below
  // can be blamed on that value alone.
  auto payload = [&](Json count) {
    return Json{{"htmlContent", "<p/>"}, {"outputPath", target_.string()}, {"widthMm", 297},
                {"heightMm", 210.5}, {"pageCount", count}, {"pageWidthPx", 1122.5}, {"pageHeightPx", 794}};
  };
  for (const Json& bad : {Json(2.5), Json(-1), Json("2")}) {
    // read_args takes the payload through a non-const pointer, so each attempt gets a fresh one.
    Json p = payload(bad);
    EXPECT_FALSE(read_args(command->name, command->args, &p)) << bad;
  }
  // Zero is the smallest page count accepted; a fraction, a negative number and a number in a
  // string were refused above.
  Json p = payload(0);
  auto args = read_args(command->name, command->args, &p);
  ASSERT_TRUE(args) << args.error();

  // No engine() is set in this test, so the file checked at the end comes from the fake app's own
  // default print.
  AppState state;
  CommandContext ctx{app_, state};
  auto answer = std::async(std::launch::async, [&] { return command->body(args.value(), ctx); });
  while (answer.wait_for(1ms) != std::future_status::ready) app_.drain();
  ASSERT_TRUE(answer.get());
  EXPECT_EQ(app_.print_jobs.at(0).width_mm, 297);
  EXPECT_EQ(app_.print_jobs.at(0).height_mm, 210.5);
  EXPECT_EQ(slurp(target_).rfind("%PDF-", 0), 0u);
}

TEST_F(PdfExport, AStagedPagePrintsItsPartsInOrderOnce) {
  CommandTable table;
  register_pdf_commands(table);
  AppState state;
  CommandContext ctx{app_, state};
  engine(std::string("%PDF-1.4"), ok_status());
  // Takes the route of a bridge call: look the command up, read its arguments, run its body on a
  // worker. Refused arguments come back as a failed result, so callers see one kind of failure
  // whichever step refused.
  auto call = [&](const std::string& name, Json args) {
    const Command* command = table.find(name);
    auto read = read_args(name, command->args, &args);
    if (!read) return Result<Json>(fail(read.error()));
    auto answer = std::async(std::launch::async, [&] { return command->body(read.value(), ctx); });
    while (answer.wait_for(1ms) != std::future_status::ready) app_.drain();
    return answer.get();
  };
  // Parts may arrive in any order; a second one under an index replaces the first.
  ASSERT_TRUE(call("print_page_part", {{"name", "old"}, {"index", 0}, {"part", "stale"}}));
  for (auto [index, part] : std::vector<std::pair<int, std::string>>{{2, "</p>"}, {0, "<p>"}, {1, "x"}, {1, "mid"}})
    ASSERT_TRUE(call("print_page_part", {{"name", "n"}, {"index", index}, {"part", part}}));
  auto wrong = call("print_staged_dialog", {{"name", "old"}, {"widthMm", 254}, {"heightMm", 142.875}});
  EXPECT_FALSE(wrong) << "a part under a new name dropped the old page";
  auto printed = call("print_staged_dialog", {{"name", "n"}, {"widthMm", 254}, {"heightMm", 142.875}});
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(printed.value(), (Json{{"printed", true}}));
  // The parts came as 2, 0, 1, 1. Joined by index, with "mid" in place of "x", they give "<p>",
  // "mid", "</p>".
  EXPECT_EQ(seen_.page_bytes, "<p>mid</p>");
  EXPECT_FALSE(call("print_staged_dialog", {{"name", "n"}, {"widthMm", 254}, {"heightMm", 142.875}}))
      << "a staged page prints once";
  EXPECT_FALSE(call("print_page_part", {{"name", ""}, {"index", 0}, {"part", "x"}}));
}

TEST_F(PdfExport, ATargetNamedAtTheFileSystemsBoundIsWritten) {
  // 246 letters and ".pdf" make 250 bytes, under the usual limit of 255 for one name. A scratch
  // name that simply appended ".print-", 13 digits and ".wexa-tmp" would reach 279 and could not
  // be created, so the command has to find a shorter one.
  target_ = out_ / (std::string(246, 'a') + ".pdf");
  ASSERT_EQ(target_.filename().string().size(), 250u);
  engine(std::string("%PDF-1.4 long"), ok_status());
  auto done = run(request());
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(slurp(target_), "%PDF-1.4 long");
  EXPECT_EQ(names_in(out_), std::vector<std::string>{target_.filename().string()});
}

// Each print dialog keeps its page in the cache folder while it is open;
// past the bound another print, or a part staged for one, is refused and
// what was staged is dropped. A dialog that ends gives its place back.
TEST_F(PdfExport, WaitingPrintDialogsAreBounded) {
  CommandTable table;
  register_pdf_commands(table);
  AppState state;
  CommandContext ctx{app_, state};
  engine(std::nullopt, std::nullopt);  // every dialog stays open
  // Starts a command without waiting for it, so that several dialogs can be open together. The
  // arguments are copied into the task because `read` ends with this call, while ctx outlives the
  // tasks. EXPECT is used since ASSERT cannot appear in a lambda that returns a value.
  auto start = [&](const std::string& name, Json args) {
    const Command* command = table.find(name);
    auto read = read_args(name, command->args, &args);
    EXPECT_TRUE(read) << read.error();
    return std::async(std::launch::async, [&ctx, command, args = read.value()] { return command->body(args, ctx); });
  };
  auto settle = [&](std::future<Result<Json>>& answer) {
    while (answer.wait_for(1ms) != std::future_status::ready) app_.drain();
    return answer.get();
  };
  const Json page = {{"widthMm", 254}, {"heightMm", 142.875}};
  auto staged = [&](const std::string& name) {
    auto part = start("print_page_part", {{"name", name}, {"index", 0}, {"part", "<p>" + name + "</p>"}});
    return settle(part);
  };
  // A future from std::async blocks in its destructor until its task ends, so the dialogs kept
  // here must be answered before the test finishes.
  std::vector<std::future<Result<Json>>> open;
  ASSERT_TRUE(staged("one"));
  Json args = page;
  args["name"] = "one";
  open.push_back(start("print_staged_dialog", args));
  args = page;
  args["htmlContent"] = "<p>two</p>";
  open.push_back(start("print_slides_dialog", args));
  // Both dialogs must have reached the engine before the bound is tested; otherwise the next part
  // could be staged while a place was still free. Draining here is what lets their prints get that
  // far.
  while (pending_.size() < 2) {
    app_.drain();
    std::this_thread::sleep_for(1ms);
  }

  auto refused = staged("three");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kTooManyWaitingPrints);
  args = page;
  args["name"] = "three";
  auto dropped = start("print_staged_dialog", args);
  EXPECT_FALSE(settle(dropped)) << "the refused part was not kept";
  args = page;
  args["htmlContent"] = "<p>four</p>";
  auto fourth = start("print_slides_dialog", args);
  auto refused_print = settle(fourth);
  ASSERT_FALSE(refused_print);
  EXPECT_EQ(refused_print.error(), kTooManyWaitingPrints);
  EXPECT_EQ(names_in(cache_).size(), 2u) << "only the two open dialogs' pages";

  // A cancelled dialog is an ordinary outcome: the engine's failure with this text turns into a
  // successful answer saying printed is false.
  for (auto& done : pending_) done(fail(kPrintCancelled));
  for (auto& answer : open) {
    auto printed = settle(answer);
    ASSERT_TRUE(printed) << printed.error();
    EXPECT_EQ(printed.value(), (Json{{"printed", false}}));
  }
  EXPECT_TRUE(names_in(cache_).empty());
  pending_.clear();
  engine(std::string("%PDF-1.4"), ok_status());
  ASSERT_TRUE(staged("five")) << "a closed dialog gives its place back";
}

// With a bound of 8, "abc" takes 3 and its replacement "abcdef" makes the total 6; counting both
// would give 9 and refuse the second call. Adding "xyz" does reach 9, so it is refused and the
// parts already held go too, which is why taking the page then fails.
TEST(PrintStaging, RefusesAPageOverTheBoundAndDropsIt) {
  ASSERT_TRUE(stage_print_part("big", 0, "abc", 8));
  ASSERT_TRUE(stage_print_part("big", 0, "abcdef", 8)) << "a replaced part counts once";
  EXPECT_FALSE(stage_print_part("big", 1, "xyz", 8));
  EXPECT_FALSE(take_staged_page("big"));
}

}  // namespace
}  // namespace wexa
