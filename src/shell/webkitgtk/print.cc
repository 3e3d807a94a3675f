// Printing a local page to PDF with the engine's own print path, in a hidden
// view that belongs to no window of the program: no bridge, no scripts of the
// page's own, no permissions, no navigation and nothing from the network.
#include <glib.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "commands/file_uri.h"
#include "commands/paths.h"
#include "lib/config.h"
#include "shell/webkitgtk/engine.h"

namespace wexa::shell {
namespace {

void log_line(const std::string& text) { std::cerr << "[print] " << text << std::endl; }

// The page may show what it holds inline, the application's own assets and
// local files (cached theme fonts come through the local-file scheme); any
// other address, web addresses among them, is blocked before it is asked
// for. The document itself is a file: URL, which decide-policy pins down
// to the one page.
std::string content_rules() {
  std::string rules = R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}})";
  for (const std::string& scheme : {std::string("file"), std::string("data"), std::string(kAppScheme),
                                   std::string(kLocalFileScheme)}) {
    rules += R"(,{"trigger":{"url-filter":"^)" + scheme +
             R"(:"},"action":{"type":"ignore-previous-rules"}})";
  }
  return rules + "]";
}

// The rules are compiled once per process, on first use; prints that arrive
// meanwhile wait for the result.
using FilterReady = std::function<void(WebKitUserContentFilter* filter, const std::string& error)>;

struct FilterCache {
  WebKitUserContentFilterStore* store = nullptr;
  WebKitUserContentFilter* filter = nullptr;
  bool compiling = false;
  std::vector<FilterReady> waiting;
};

FilterCache& filter_cache() {
  static FilterCache cache;
  return cache;
}

void on_filter_saved(GObject* source, GAsyncResult* result, gpointer) {
  FilterCache& cache = filter_cache();
  GError* error = nullptr;
  cache.filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
  std::string message;
  if (!cache.filter) {
    message = error ? error->message : "unknown error";
    log_line("the print view's content rules did not compile: " + message);
  }
  if (error) g_error_free(error);
  cache.compiling = false;
  auto waiting = std::move(cache.waiting);
  cache.waiting.clear();
  for (auto& ready : waiting) ready(cache.filter, message);
}

void with_content_filter(FilterReady ready) {
  FilterCache& cache = filter_cache();
  if (cache.filter) return ready(cache.filter, "");
  cache.waiting.push_back(std::move(ready));
  if (cache.compiling) return;
  cache.compiling = true;
  if (!cache.store) {
    const std::string dir = (app_cache_dir() / "print-rules").string();
    cache.store = webkit_user_content_filter_store_new(dir.c_str());
  }
  const std::string rules = content_rules();
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(cache.store, "wexa-print", source, nullptr, on_filter_saved, nullptr);
  g_bytes_unref(source);
}

std::optional<std::string> path_of_file_url(const char* uri) {
  if (!uri) return std::nullopt;
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(uri, &host, nullptr);
  const bool local = !host || std::string(host) == "localhost";
  g_free(host);
  if (!path) return std::nullopt;
  std::string out = path;
  g_free(path);
  if (!local) return std::nullopt;
  return out;
}

// Asked of the loaded page in a world of its own, before the print: load
// every image now (a never-shown view reaches no lazy one), lay the page out
// so the engine asks for every font face the text needs, then wait until
// those faces, the images and the slides' background pictures have arrived
// and are decoded. The pictures are read from the style attributes, as
// written, with a pattern that runs in linear time: a computed or inline
// style serialised again, or a pattern that backtracks, costs seconds on a
// page that holds a large picture. A picture that fails counts as arrived:
// the print goes ahead without it, as a browser would show the page.
constexpr const char* kReadyScript = R"js(
for (const img of document.images) img.loading = "eager";
document.documentElement.getBoundingClientRect();
const unescaped = (text) => text.replace(/\\(?:([0-9a-fA-F]{1,6})\s?|(.))/g,
  (_, hex, ch) => (hex ? String.fromCodePoint(Math.min(parseInt(hex, 16), 0x10ffff)) : ch));
const backgrounds = [...document.querySelectorAll('[style*="url("]')].flatMap((el) =>
  [...el.getAttribute("style").matchAll(/url\("([^"\\]*(?:\\.[^"\\]*)*)"\)/g)].map((m) => unescaped(m[1])));
const pictures = [...document.images, ...[...new Set(backgrounds)].map((src) => Object.assign(new Image(), { src }))];
await Promise.all([document.fonts.ready, ...pictures.map((img) => img.decode().catch(() => undefined))]);
)js";

// The world the readiness question runs in: the page's own scripts (none
// run) could not see or change it.
constexpr const char* kReadyWorld = "wexa-print-ready";

// The name GTK's file backend gives its printer, in the user's language.
const char* file_printer_name() { return g_dgettext("gtk30", "Print to File"); }

struct PrintRun {
  PrintJob job;
  // The window the dialog belongs to, and in tests the answer that stands
  // in for the person at it: "cancel", or a file to print to.
  GtkWindow* dialog_parent = nullptr;
  std::optional<Json> test_answer;
  // What the person chose in the dialog, asked before the page is loaded:
  // a page that waits, never shown, while the dialog is open has its
  // pictures dropped and prints blank.
  GtkPrintSettings* chosen_settings = nullptr;
  GtkPageSetup* chosen_setup = nullptr;
  std::function<void(Status)> done;
  std::string page_path;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitPrintOperation* op = nullptr;
  GCancellable* ready_question = nullptr;
  guint timer = 0;
  enum class Stage { Loading, Readying, Printing, Over } stage = Stage::Loading;
  std::optional<std::string> print_error;
  std::optional<Status> outcome;
};

void clear_timer(PrintRun* run) {
  if (run->timer) g_source_remove(run->timer);
  run->timer = 0;
}

gboolean tear_down(gpointer data) {
  std::unique_ptr<PrintRun> run(static_cast<PrintRun*>(data));
  if (run->chosen_settings) g_object_unref(run->chosen_settings);
  if (run->chosen_setup) g_object_unref(run->chosen_setup);
  if (run->window) gtk_widget_destroy(run->window);
  if (run->op) g_object_unref(run->op);
  if (run->content) g_object_unref(run->content);
  if (run->ready_question) g_object_unref(run->ready_question);
  run->done(*run->outcome);
  return G_SOURCE_REMOVE;
}

// Stops every signal and timer of the run at once; the view goes away on
// the next turn of the loop, outside any of the engine's own signal
// emissions, and only then does the caller hear the outcome.
void finish(PrintRun* run, Status outcome) {
  if (run->stage == PrintRun::Stage::Over) return;
  run->stage = PrintRun::Stage::Over;
  run->outcome = std::move(outcome);
  clear_timer(run);
  if (run->ready_question) g_cancellable_cancel(run->ready_question);
  if (run->view) g_signal_handlers_disconnect_by_data(run->view, run);
  if (run->op) g_signal_handlers_disconnect_by_data(run->op, run);
  g_idle_add(tear_down, run);
}

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* run = static_cast<PrintRun*>(data);
  // "finished" follows "failed"; the first failure is the one reported.
  if (!run->print_error) run->print_error = std::string("PrintToPdf error: ") + (error ? error->message : "unknown");
}

void on_print_finished(WebKitPrintOperation*, gpointer data) {
  auto* run = static_cast<PrintRun*>(data);
  finish(run, run->print_error ? Status(fail(*run->print_error)) : ok_status());
}

gboolean on_print_timeout(gpointer data) {
  auto* run = static_cast<PrintRun*>(data);
  run->timer = 0;
  finish(run, fail("PrintToPdf timed out"));
  return G_SOURCE_REMOVE;
}

// The paper of the job. A page wider than high is given as landscape on its
// portrait paper, so the dialog and the printer see it the way it is.
GtkPageSetup* job_page_setup(const PrintJob& job, GtkPaperSize** paper_out, GtkPageOrientation* orientation_out) {
  const bool landscape = job.with_dialog && job.width_mm > job.height_mm;
  const double paper_w = landscape ? job.height_mm : job.width_mm;
  const double paper_h = landscape ? job.width_mm : job.height_mm;
  const GtkPageOrientation orientation = landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT;
  GtkPaperSize* paper = gtk_paper_size_new_custom("wexa-page", "Wexa page", paper_w, paper_h, GTK_UNIT_MM);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_orientation(setup, orientation);
  gtk_page_setup_set_paper_size(setup, paper);  // resets the margins, so they follow
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
  *paper_out = paper;
  *orientation_out = orientation;
  return setup;
}

void set_file_output(GtkPrintSettings* settings, const char* output_uri) {
  gtk_print_settings_set_printer(settings, file_printer_name());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, output_uri);
}

void begin_print_wait(PrintRun* run) {
  g_signal_connect(run->op, "failed", G_CALLBACK(on_print_failed), run);
  g_signal_connect(run->op, "finished", G_CALLBACK(on_print_finished), run);
  run->timer = g_timeout_add(static_cast<guint>(std::max(run->job.print_timeout_ms, 0)), on_print_timeout, run);
}

void start_print(PrintRun* run) {
  run->stage = PrintRun::Stage::Printing;
  GtkPrintSettings* settings = gtk_print_settings_new();
  if (!run->job.with_dialog) {
    auto output_uri = to_uri(run->job.output_path);
    if (!output_uri) {
      g_object_unref(settings);
      return finish(run, fail("PrintToPdf call failed: " + output_uri.error()));
    }
    set_file_output(settings, output_uri.value().c_str());
  }

  // CSS @page sizes are ignored by this engine: the paper comes from here.
  GtkPaperSize* paper = nullptr;
  GtkPageOrientation orientation = GTK_PAGE_ORIENTATION_PORTRAIT;
  GtkPageSetup* setup = job_page_setup(run->job, &paper, &orientation);
  gtk_print_settings_set_paper_size(settings, paper);
  gtk_print_settings_set_orientation(settings, orientation);

  run->op = webkit_print_operation_new(run->view);
  webkit_print_operation_set_print_settings(run->op, settings);
  webkit_print_operation_set_page_setup(run->op, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  gtk_paper_size_free(paper);

  if (run->chosen_settings) webkit_print_operation_set_print_settings(run->op, run->chosen_settings);
  if (run->chosen_setup) webkit_print_operation_set_page_setup(run->op, run->chosen_setup);
  begin_print_wait(run);
  webkit_print_operation_print(run->op);
}

void print_when_ready(PrintRun* run) {
  if (run->stage != PrintRun::Stage::Readying) return;
  clear_timer(run);
  start_print(run);
}

// The run may be over when the answer comes (the view went away and the
// question was cancelled): the cancellable, held here, says so, and then the
// run itself is not touched.
struct ReadyQuestion {
  PrintRun* run;
  GCancellable* cancelled;
};

void on_ready_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadyQuestion> question(static_cast<ReadyQuestion*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const bool over = g_cancellable_is_cancelled(question->cancelled);
  g_object_unref(question->cancelled);
  if (value) g_object_unref(value);
  if (error) {
    // The page is printed as it stands; the font faces or pictures it still
    // lacks show as they would in a browser that gave up on them.
    if (!over) log_line(std::string("the print page did not say it was ready: ") + error->message);
    g_error_free(error);
  }
  if (!over) print_when_ready(question->run);
}

// A page that never says it is ready is printed as far as it got.
gboolean on_ready_wait_over(gpointer data) {
  auto* run = static_cast<PrintRun*>(data);
  run->timer = 0;
  log_line("the print page was not ready in time; printing it as it stands");
  print_when_ready(run);
  return G_SOURCE_REMOVE;
}

void ask_ready(PrintRun* run) {
  if (run->stage != PrintRun::Stage::Loading) return;
  run->stage = PrintRun::Stage::Readying;
  clear_timer(run);
  run->timer = g_timeout_add(static_cast<guint>(std::max(run->job.ready_timeout_ms, 0)), on_ready_wait_over, run);
  run->ready_question = g_cancellable_new();
  auto* question = new ReadyQuestion{run, G_CANCELLABLE(g_object_ref(run->ready_question))};
  webkit_web_view_call_async_javascript_function(run->view, kReadyScript, -1, nullptr, kReadyWorld, nullptr,
                                                  run->ready_question, on_ready_answer, question);
}

// A page that never finishes loading is printed as far as it got.
gboolean on_load_wait_over(gpointer data) {
  auto* run = static_cast<PrintRun*>(data);
  run->timer = 0;
  ask_ready(run);
  return G_SOURCE_REMOVE;
}

void on_print_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) ask_ready(static_cast<PrintRun*>(data));
}

gboolean on_print_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         gpointer data) {
  auto* run = static_cast<PrintRun*>(data);
  return decide_one_page(
      decision, type, [run](const std::string& uri) { return path_of_file_url(uri.c_str()) == run->page_path; },
      [](const std::string& uri) { log_line("refused navigation to " + uri); });
}

GtkWidget* on_print_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_print_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_print_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  finish(static_cast<PrintRun*>(data), fail("PrintToPdf error: the print page's web process ended"));
}

// The hidden view, its window and its rules, made the same way for every
// print.
struct PrintView {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
};

PrintView make_print_view(WebKitWebContext* context, WebKitUserContentFilter* filter) {
  PrintView made;
  made.content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_filter(made.content, filter);

  // Script runs only when the program asks (the readiness question); the
  // page's own markup never runs any: no script elements, no event
  // attributes, no script addresses.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_print_backgrounds(settings, TRUE);
  apply_painting(settings);

  made.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           made.content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(made.view, "create", G_CALLBACK(on_print_create), nullptr);
  g_signal_connect(made.view, "permission-request", G_CALLBACK(on_print_permission), nullptr);

  // Never shown: the engine lays out and prints a view whose window is
  // not on screen.
  made.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(made.window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(made.window), 960, 540);
  gtk_container_add(GTK_CONTAINER(made.window), GTK_WIDGET(made.view));
  return made;
}

void destroy_print_view(PrintView& v) {
  if (v.window) gtk_widget_destroy(v.window);
  if (v.content) g_object_unref(v.content);
  v = PrintView{};
}

// One view made ahead of its print, with its process started on an empty
// page; it serves the next print once that page has loaded, and goes away
// unused after a while.
constexpr guint kSpareLifeMs = 60000;

struct Spare {
  PrintView made;
  bool loaded = false;
  bool wanted = false;  // asked for while the content rules compile
  guint expiry = 0;
};

Spare& spare() {
  static Spare s;
  return s;
}

void drop_spare() {
  Spare& s = spare();
  if (s.expiry) g_source_remove(s.expiry);
  s.expiry = 0;
  if (s.made.view) g_signal_handlers_disconnect_by_data(s.made.view, &s);
  destroy_print_view(s.made);
  s.loaded = false;
}

gboolean on_spare_expired(gpointer) {
  spare().expiry = 0;
  drop_spare();
  return G_SOURCE_REMOVE;
}

gboolean on_spare_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  return decide_one_page(
      decision, type, [](const std::string& uri) { return uri == "about:blank"; }, [](const std::string&) {});
}

void on_spare_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) spare().loaded = true;
}

void on_spare_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
  // Dropped on the next turn, outside the engine's own signal.
  g_idle_add([](gpointer) -> gboolean {
    drop_spare();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

// The spare, when its empty page has loaded; the caller owns it from then on.
std::optional<PrintView> take_spare() {
  Spare& s = spare();
  if (!s.made.view || !s.loaded) return std::nullopt;
  if (s.expiry) g_source_remove(s.expiry);
  s.expiry = 0;
  g_signal_handlers_disconnect_by_data(s.made.view, &s);
  PrintView made = s.made;
  s.made = PrintView{};
  s.loaded = false;
  return made;
}

// The print dialog over the main window, with the job's paper; answers
// whether the person printed, and keeps what they chose in the run. In
// tests an answer stands in: "cancel", or {"file": path} printed to a file.
bool ask_print_dialog(PrintRun* run) {
  GtkPaperSize* paper = nullptr;
  GtkPageOrientation orientation = GTK_PAGE_ORIENTATION_PORTRAIT;
  GtkPageSetup* setup = job_page_setup(run->job, &paper, &orientation);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_paper_size(settings, paper);
  gtk_print_settings_set_orientation(settings, orientation);
  gtk_paper_size_free(paper);
  if (run->test_answer) {
    const Json& answer = *run->test_answer;
    const std::string file = answer.is_object() ? answer.value("file", "") : "";
    auto uri = file.empty() ? Result<std::string>(fail("no file")) : to_uri(file);
    if (!uri) {
      if (!file.empty()) log_line("the test's print file is refused: " + uri.error());
      g_object_unref(settings);
      g_object_unref(setup);
      return false;
    }
    set_file_output(settings, uri.value().c_str());
    run->chosen_settings = settings;
    run->chosen_setup = setup;
    return true;
  }
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, run->dialog_parent);
  auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_settings(unix_dialog, settings);
  gtk_print_unix_dialog_set_page_setup(unix_dialog, setup);
  gtk_print_unix_dialog_set_embed_page_setup(unix_dialog, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(
      unix_dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_COPIES |
                                                     GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE));
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  bool printed = false;
  if (response == GTK_RESPONSE_OK) {
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog);
    GtkPrintSettings* chosen = gtk_print_unix_dialog_get_settings(unix_dialog);  // a new reference
    // Where to print and how many: the rest (paper, no margins, every
    // page, the page's own scale) stays the job's.
    GtkPrintSettings* own = gtk_print_settings_copy(settings);
    const gchar* uri = gtk_print_settings_get(chosen, GTK_PRINT_SETTINGS_OUTPUT_URI);
    const std::string name = printer ? gtk_printer_get_name(printer) : "";
    if (name == file_printer_name() && uri) {
      set_file_output(own, uri);
      const gchar* format = gtk_print_settings_get(chosen, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
      if (format) gtk_print_settings_set(own, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, format);
    } else if (!name.empty()) {
      gtk_print_settings_set_printer(own, name.c_str());
    }
    const int copies = gtk_print_settings_get_n_copies(chosen);
    if (copies > 1) {
      gtk_print_settings_set_n_copies(own, copies);
      gtk_print_settings_set_collate(own, gtk_print_settings_get_collate(chosen));
    }
    g_object_unref(chosen);
    run->chosen_settings = own;
    run->chosen_setup = GTK_PAGE_SETUP(g_object_ref(setup));
    printed = true;
  }
  gtk_widget_destroy(dialog);
  g_object_unref(settings);
  g_object_unref(setup);
  return printed;
}

}  // namespace

gboolean decide_one_page(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         const std::function<bool(const std::string& uri)>& allowed,
                         const std::function<void(const std::string& uri)>& refused) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && allowed(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      refused(uri ? uri : "(none)");
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void WebKitShell::prepare_print() {
  if (test_failing_pdf_prints_ > 0) return;
  Spare& s = spare();
  if (s.made.view || s.wanted) return;
  s.wanted = true;
  WebKitWebContext* context = context_;
  with_content_filter([context](WebKitUserContentFilter* filter, const std::string&) {
    Spare& s = spare();
    s.wanted = false;
    if (!filter || s.made.view) return;
    s.made = make_print_view(context, filter);
    gtk_window_set_title(GTK_WINDOW(s.made.window), "wexa-print");
    g_signal_connect(s.made.view, "decide-policy", G_CALLBACK(on_spare_policy), &s);
    g_signal_connect(s.made.view, "load-changed", G_CALLBACK(on_spare_load_changed), &s);
    g_signal_connect(s.made.view, "web-process-terminated", G_CALLBACK(on_spare_process_ended), &s);
    s.expiry = g_timeout_add(kSpareLifeMs, on_spare_expired, nullptr);
    webkit_web_view_load_uri(s.made.view, "about:blank");
  });
}

void WebKitShell::print_to_pdf(const PrintJob& job, std::function<void(Status)> done) {
  if (test_failing_pdf_prints_ > 0) {
    --test_failing_pdf_prints_;
    return done(fail("PrintToPdf failed: made to fail by a test"));
  }
  auto page_path = path_of_file_url(job.page_url.c_str());
  if (!page_path) return done(fail("create print window: the print page is not a local file"));

  auto* run = new PrintRun{};
  run->job = job;
  run->done = std::move(done);
  run->page_path = *page_path;
  if (job.with_dialog) {
    Window* main = find("main");
    run->dialog_parent = main ? main->window : nullptr;
    if (!test_print_answers_.empty()) {
      run->test_answer = test_print_answers_.front();
      test_print_answers_.pop_front();
    }
    // The dialog runs a loop of its own until it is answered; nothing of
    // the run exists yet that its events could reach.
    if (!ask_print_dialog(run)) {
      run->stage = PrintRun::Stage::Over;
      run->outcome = fail(kPrintCancelled);
      g_idle_add(tear_down, run);
      return;
    }
  }
  WebKitWebContext* context = context_;
  with_content_filter([run, context](WebKitUserContentFilter* filter, const std::string& error) {
    if (!filter) {
      // Without its rules the view could reach the network: no print.
      run->stage = PrintRun::Stage::Over;
      run->outcome = fail("create print window: the print view's content rules failed: " + error);
      g_idle_add(tear_down, run);
      return;
    }
    PrintView made = take_spare().value_or(PrintView{});
    if (!made.view) made = make_print_view(context, filter);
    run->window = made.window;
    run->view = made.view;
    run->content = made.content;
    gtk_window_set_title(GTK_WINDOW(run->window), run->job.label.c_str());
    g_signal_connect(run->view, "decide-policy", G_CALLBACK(on_print_policy), run);
    g_signal_connect(run->view, "web-process-terminated", G_CALLBACK(on_print_process_ended), run);
    g_signal_connect(run->view, "load-changed", G_CALLBACK(on_print_load_changed), run);

    run->timer = g_timeout_add(static_cast<guint>(std::max(run->job.load_timeout_ms, 0)), on_load_wait_over, run);
    webkit_web_view_load_uri(run->view, run->job.page_url.c_str());
  });
}

}  // namespace wexa::shell
