#include "commands/pdf/pdf_export.h"

#include "commands/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "commands/document_files.h"
#include "commands/file_uri.h"
#include "commands/paths.h"
#include "commands/pdf/pdf_images.h"
#include "commands/text_file.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;

// Bounds the search for a free name when the same millisecond (or a killed
// run) already used one.
constexpr int kMaxNameAttempts = 1000;

// Counts the user's cancels: an export that sees it move while its print
// runs writes nothing.
std::atomic<uint64_t> g_pdf_cancels{0};


// A file of our own, created fresh: an existing name is never opened and a
// link planted in its place is never followed.
struct Reserved {
  int fd = -1;
  std::string path;
  std::string tag;  // what was added to the stem: "" or "-<n>"
};

// `path_for` names the file for a tag.
Result<Reserved> reserve_file(const std::function<std::string(const std::string& tag)>& path_for) {
  for (int n = 0; n < kMaxNameAttempts; ++n) {
    Reserved r;
    r.tag = n == 0 ? "" : "-" + std::to_string(n);
    r.path = path_for(r.tag);
    r.fd = ::open(r.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (r.fd >= 0) return r;
    if (errno != EEXIST) return fail(system_message(errno));
  }
  return fail(system_message(EEXIST));
}


Result<std::string> read_all(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(system_message(errno));
  auto bytes = read_fd_all(fd);
  ::close(fd);
  return bytes;
}

// The engine's answer, handed from the main thread to the waiting worker.
struct Outcome {
  std::mutex mutex;
  std::condition_variable settled;
  std::optional<Status> status;
  bool abandoned = false;  // the command stopped waiting
};

Status wait_for_print(App& app, const PrintJob& job, const PrintWaits& waits) {
  auto outcome = std::make_shared<Outcome>();
  app.post_to_main([&app, job, outcome] {
    app.print_to_pdf(job, [outcome, scratch = job.output_path](Status status) {
      std::lock_guard lock(outcome->mutex);
      // A print that finishes after the command gave up may have written the
      // scratch file again; nobody else will remove it.
      if (outcome->abandoned) ::unlink(scratch.c_str());
      if (!outcome->status) outcome->status = std::move(status);
      outcome->settled.notify_all();
    });
  });
  const auto limit = std::chrono::milliseconds(int64_t(waits.load_ms) + waits.ready_ms + waits.print_ms +
                                               waits.grace_ms);
  std::unique_lock lock(outcome->mutex);
  if (!outcome->settled.wait_for(lock, limit, [&] { return outcome->status.has_value(); })) {
    outcome->abandoned = true;
    return fail("PrintToPdf timed out");
  }
  return *outcome->status;
}

// A print that "completed" must have left a PDF behind; anything else is
// not handed to the user as their export.
bool looks_like_pdf(const std::string& bytes) { return bytes.compare(0, 5, "%PDF-") == 0; }

Status check_page_size(double w, double h) {
  if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) return ok_status();
  return fail("PrintToPdf call failed: a page of " + std::to_string(w) + " x " + std::to_string(h) +
              " mm cannot be printed");
}

// The page a print loads, written to a file of its own in the cache folder.
struct PrintPage {
  std::string path;
  std::string url;
  std::string tag;  // the run's stamp and the file's own tag
};

// "wexa-print-<stamp>.html", with an optional "-<n>" after the stamp.
bool is_print_page_name(std::string_view name) {
  constexpr std::string_view kPrefix = "wexa-print-", kSuffix = ".html";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return false;
  const std::string_view tag = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const size_t dash = tag.find('-');
  const auto digits = [](std::string_view t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash == std::string_view::npos ? digits(tag) : digits(tag.substr(0, dash)) && digits(tag.substr(dash + 1));
}

// Writes `html` as the page to print; nothing is left behind when it fails.
// The pages of runs that were killed before they removed theirs go first.
Result<PrintPage> write_print_page(const std::string& html) {
  const std::string cache = app_cache_dir().string();
  if (!is_valid_utf8(cache)) return fail("html_path is non-UTF-8");
  std::error_code ignored;
  fs::create_directories(cache, ignored);
  remove_stale_files(cache, is_print_page_name);

  const std::string stamp = std::to_string(wall_clock_ms());
  auto page = reserve_file([&](const std::string& tag) { return cache + "/wexa-print-" + stamp + tag + ".html"; });
  if (!page) return fail("write temp html: " + page.error());
  Status page_written = write_fd_all(page.value().fd, html);
  if (::close(page.value().fd) != 0 && page_written) page_written = fail(system_message(errno));
  const std::string page_path = page.value().path;
  if (!page_written) {
    ::unlink(page_path.c_str());
    return fail("write temp html: " + page_written.error());
  }
  auto url = to_uri(page_path);
  if (!url) {
    ::unlink(page_path.c_str());
    return fail("url parse: " + url.error());
  }
  return PrintPage{page_path, url.value(), stamp + page.value().tag};
}

PrintJob print_job(const PrintPage& page, double w, double h, const PrintWaits& waits) {
  PrintJob job;
  job.label = "wexa-print-" + page.tag;
  job.page_url = page.url;
  job.width_mm = w;
  job.height_mm = h;
  job.load_timeout_ms = waits.load_ms;
  job.ready_timeout_ms = waits.ready_ms;
  job.print_timeout_ms = waits.print_ms;
  return job;
}

}  // namespace

Result<Json> export_pdf_native(App& app, const PdfExportRequest& request, const PrintWaits& waits) {
  const double w = request.width_mm, h = request.height_mm;
  if (Status size = check_page_size(w, h); !size) return std::move(size).take_error();
  auto target = resolve_write_target(request.output_path);
  if (!target) return std::move(target).take_error();
  remove_stale_temp_siblings(target.value());

  const uint64_t cancels = g_pdf_cancels.load();
  auto page = write_print_page(request.html_content);
  if (!page) return std::move(page).take_error();
  const std::string page_path = page.value().path;
  auto remove_page = [&] { ::unlink(page_path.c_str()); };

  // The engine writes into a scratch file of our own beside the target; an
  // export that fails or times out never leaves a partial PDF under the
  // user's name, and a late write from an abandoned print lands nowhere
  // that a later export would use.
  const size_t slash = target.value().rfind('/');
  const std::string folder = slash == 0 ? "/" : target.value().substr(0, slash);
  const std::string name = target.value().substr(slash + 1);
  const size_t name_max = name_max_of(folder);
  auto scratch = reserve_file([&](const std::string& tag) {
    return target.value().substr(0, slash + 1) + temp_sibling_name(name, "print-" + page.value().tag + tag, name_max);
  });
  if (!scratch) {
    remove_page();
    return fail("Failed to write file: " + scratch.error());
  }
  ::close(scratch.value().fd);
  const std::string scratch_path = scratch.value().path;

  PrintJob job = print_job(page.value(), w, h, waits);
  job.output_path = scratch_path;
  Status printed = wait_for_print(app, job, waits);
  remove_page();

  Status saved = printed;
  if (printed && g_pdf_cancels.load() != cancels) {
    saved = fail(kPdfExportCancelled);
  } else if (printed) {
    auto bytes = read_all(scratch_path);
    if (!bytes || !looks_like_pdf(bytes.value())) {
      saved = fail("PrintToPdf completed but reported failure");
    } else {
      // The engine's own file is the export whenever the rewrite fails or
      // gains nothing.
      auto slim = slim_pdf_images(bytes.value(), {}, jpegs_in_page(request.html_content));
      if (!slim) std::cerr << "[pdf] " << slim.error() << "; the engine's file is kept" << std::endl;
      const bool slimmer = slim && !slim.value().bytes.empty();
      if (g_pdf_cancels.load() != cancels)
        saved = fail(kPdfExportCancelled);
      else
        saved = atomic_write_file(target.value(), slimmer ? slim.value().bytes : bytes.value());
    }
  }
  ::unlink(scratch_path.c_str());
  if (!saved) return std::move(saved).take_error();
  return Json(nullptr);
}

void cancel_pdf_exports() { g_pdf_cancels.fetch_add(1); }

namespace {

struct StagedPage {
  std::string name;
  std::map<uint32_t, std::string> parts;
  size_t bytes = 0;
};

std::mutex g_stage_mutex;
StagedPage g_stage;

// Print pages whose dialogs are open (or about to open): each keeps a file
// in the cache folder for as long as the person at the dialog takes.
std::mutex g_waiting_mutex;
int g_waiting_prints = 0;

// One place among the waiting print pages, given back when it ends.
class WaitingPrint {
 public:
  static std::optional<WaitingPrint> take() {
    std::lock_guard lock(g_waiting_mutex);
    if (g_waiting_prints >= kMaxWaitingPrints) return std::nullopt;
    ++g_waiting_prints;
    return WaitingPrint();
  }
  WaitingPrint(WaitingPrint&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  WaitingPrint& operator=(WaitingPrint&&) = delete;
  ~WaitingPrint() {
    if (!held_) return;
    std::lock_guard lock(g_waiting_mutex);
    --g_waiting_prints;
  }

 private:
  WaitingPrint() = default;
  bool held_ = true;
};

bool waiting_prints_full() {
  std::lock_guard lock(g_waiting_mutex);
  return g_waiting_prints >= kMaxWaitingPrints;
}

}  // namespace

Status stage_print_part(const std::string& name, uint32_t index, std::string part, size_t bound) {
  if (name.empty()) return fail("a print page part needs a name");
  std::lock_guard lock(g_stage_mutex);
  // A page that could not be printed is not kept waiting either.
  if (waiting_prints_full()) {
    g_stage = StagedPage{};
    return fail(kTooManyWaitingPrints);
  }
  if (g_stage.name != name) g_stage = StagedPage{name, {}, 0};
  auto old = g_stage.parts.find(index);
  const size_t kept = g_stage.bytes - (old == g_stage.parts.end() ? 0 : old->second.size());
  if (kept > bound || part.size() > bound - kept) {
    g_stage = StagedPage{};
    return fail("the print page is larger than 1 GiB");
  }
  g_stage.bytes = kept + part.size();
  g_stage.parts[index] = std::move(part);
  return ok_status();
}

Result<std::string> take_staged_page(const std::string& name) {
  std::lock_guard lock(g_stage_mutex);
  if (name.empty() || g_stage.name != name) return fail("no print page is staged under that name");
  std::string page;
  page.reserve(g_stage.bytes);
  for (const auto& [_, part] : g_stage.parts) page += part;
  g_stage = StagedPage{};
  return page;
}

Result<Json> print_with_dialog(App& app, const std::string& html, double w, double h, const PrintWaits& waits) {
  if (Status size = check_page_size(w, h); !size) return std::move(size).take_error();
  auto place = WaitingPrint::take();
  if (!place) return fail(kTooManyWaitingPrints);
  auto page = write_print_page(html);
  if (!page) return std::move(page).take_error();
  PrintJob job = print_job(page.value(), w, h, waits);
  job.with_dialog = true;
  // The person at the dialog takes as long as they take.
  PrintWaits dialog_waits = waits;
  dialog_waits.grace_ms = waits.dialog_ms;
  Status printed = wait_for_print(app, job, dialog_waits);
  ::unlink(page.value().path.c_str());
  if (!printed && printed.error() == kPrintCancelled) return Json{{"printed", false}};
  if (!printed) return std::move(printed).take_error();
  return Json{{"printed", true}};
}

void register_pdf_commands(CommandTable& table) {
  table.async("print_slides_dialog",
              {{"htmlContent", ArgKind::Text}, {"widthMm", ArgKind::Number}, {"heightMm", ArgKind::Number}},
              [](const Args& args, CommandContext& ctx) -> Result<Json> {
                return print_with_dialog(ctx.app, args.text(0), args.number(1), args.number(2));
              });
  table.sync("print_page_part", {{"name", ArgKind::Text}, {"index", ArgKind::Count}, {"part", ArgKind::Text}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               if (Status staged = stage_print_part(args.text(0), args.count(1), args.text(2)); !staged)
                 return std::move(staged).take_error();
               return Json(nullptr);
             });
  table.async("print_staged_dialog",
              {{"name", ArgKind::Text}, {"widthMm", ArgKind::Number}, {"heightMm", ArgKind::Number}},
              [](const Args& args, CommandContext& ctx) -> Result<Json> {
                auto page = take_staged_page(args.text(0));
                if (!page) return std::move(page).take_error();
                return print_with_dialog(ctx.app, page.value(), args.number(1), args.number(2));
              });
  table.sync("cancel_pdf_export", {}, [](const Args&, CommandContext&) -> Result<Json> {
    cancel_pdf_exports();
    return Json(nullptr);
  });
  table.sync("prepare_pdf_export", {}, [](const Args&, CommandContext& ctx) -> Result<Json> {
    ctx.app.prepare_print();
    return Json(nullptr);
  });
  table.async("export_pdf_native",
              {{"htmlContent", ArgKind::Text},
               {"outputPath", ArgKind::Text},
               {"widthMm", ArgKind::Number},
               {"heightMm", ArgKind::Number},
               {"pageCount", ArgKind::Count},
               {"pageWidthPx", ArgKind::Number},
               {"pageHeightPx", ArgKind::Number}},
              [](const Args& args, CommandContext& ctx) -> Result<Json> {
                PdfExportRequest request{args.text(0), args.text(1), args.number(2), args.number(3)};
                return export_pdf_native(ctx.app, request);
              });
}

}  // namespace wexa
