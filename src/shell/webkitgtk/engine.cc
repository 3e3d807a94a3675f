#include "shell/webkitgtk/engine.h"
#include "shell/bridge_json.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "commands/paths.h"
#include "shell/painting.h"

namespace wexa::shell {
namespace {

const std::string kAppPrefix = std::string(kAppOrigin) + "/";

bool is_app_url(const char* uri) {
  return uri && std::string(uri).compare(0, kAppPrefix.size(), kAppPrefix) == 0;
}

void log_line(const std::string& text) { std::cerr << "[shell] " << text << std::endl; }

// --- signal handlers -------------------------------------------------------

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->on_close_request(*w);
  return TRUE;  // the shell decides; GTK never closes on its own
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->on_destroyed(*w);
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->maximized && !w->fullscreen) {
    gtk_window_get_position(GTK_WINDOW(widget), &w->normal.x, &w->normal.y);
    gtk_window_get_size(GTK_WINDOW(widget), &w->normal.width, &w->normal.height);
    w->normal.has_position = true;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  w->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  return FALSE;
}

gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->on_message(*w, value, reply);
  return TRUE;
}

// The page stays on the application scheme; everything else goes to the
// opener through the page's own link handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // An empty frame of the page's own (printing writes its document into
    // one) starts at about:blank, which inherits the page's origin and
    // policy and loads nothing.
    if (uri && std::string(uri) == "about:blank") return FALSE;
    if (!is_app_url(uri)) {
      log_line(std::string("refused navigation to ") + (uri ? uri : "(none)"));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The engine asks to close a view (the page's window.close(), or a driver
// ending its session): the same as the user closing the window.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->on_close_request(*w);
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->page_alive = false;
  log_line("the page of window " + w->label + " ended (reason " + std::to_string(reason) + ")");
  w->shell->on_page_gone(*w, false);
}

// A page that is hung cannot answer an exit question either; the engine
// tells so after a few seconds without an answer from its process.
void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) return;
  w->shell->on_page_gone(*w, true);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = static_cast<Window*>(data);
  w->page_alive = true;
  w->page_called = false;
  w->page_commanded = false;
}

// Until the page has made its first call it has no view to type into (its
// views call in only once they have rendered): keys typed meanwhile are
// held, up to a bound, and handed to it then rather than lost.
constexpr size_t kEarlyKeyLimit = 512;

gboolean on_early_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->page_called || w->early_keys.size() >= kEarlyKeyLimit) return FALSE;
  w->early_keys.emplace_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return TRUE;
}

gboolean on_unix_signal(gpointer data) {
  static_cast<WebKitShell*>(data)->request_exit_by_signal();
  return G_SOURCE_CONTINUE;
}

void app_scheme_cb(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<WebKitShell*>(data)->serve_app_scheme(request);
}

void local_scheme_cb(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<WebKitShell*>(data)->serve_local_file(request);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WebKitShell*>(data)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "wexa");
  webkit_application_info_set_version(info, WEXA_VERSION_MAJOR, WEXA_VERSION_MINOR, WEXA_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

struct Posted {
  std::function<void()> fn;
};

gboolean run_posted(gpointer data) {
  std::unique_ptr<Posted> p(static_cast<Posted*>(data));
  p->fn();
  return G_SOURCE_REMOVE;
}

// A flag of a call from the page; anything but true is false (a mistyped
// member must not throw out of the signal handler).
bool flag(const Json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_boolean() && it->get<bool>();
}

// One pending reply to the page; created on the main thread, settled there.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// A string answer of valid UTF-8 without NUL bytes goes to the page as a
// string value: a deck of 63 MB written out as JSON and read back held the
// main thread, and the page's frames, for about a second.
JSCValue* string_value(JSCContext* context, const std::string& text) {
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return nullptr;
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

void settle(std::shared_ptr<PendingReply> p, const Result<Json>& answer) {
  if (answer.ok()) {
    JSCValue* value = answer.value().is_string() ? string_value(p->context, answer.value().get_ref<const std::string&>()) : nullptr;
    if (value == nullptr) {
      std::string text = page_json(answer.value());
      value = jsc_value_new_from_json(p->context, text.c_str());
    }
    webkit_script_message_reply_return_value(p->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(p->reply, answer.error().c_str());
  }
}

std::shared_ptr<PendingReply> hold_reply(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto* p = new PendingReply{webkit_script_message_reply_ref(reply),
                             JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  return std::shared_ptr<PendingReply>(p, [](PendingReply* p) {
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->context);
    delete p;
  });
}

}  // namespace

// --- the shell ---------------------------------------------------------------

std::unique_ptr<Shell> Shell::create(ShellOptions options, ShellHooks hooks) {
  return std::make_unique<WebKitShell>(std::move(options), std::move(hooks));
}

WebKitShell::WebKitShell(ShellOptions options, ShellHooks hooks)
    : options_(std::move(options)), hooks_(std::move(hooks)) {
  install_default_window_icon();
  std::string data_dir = app_data_dir().string(), cache_dir = (app_cache_dir() / "webkit").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (const char* scheme : {kAppScheme, kLocalFileScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context_, kAppScheme, app_scheme_cb, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, kLocalFileScheme, local_scheme_cb, this, nullptr);
  media_ = LocalMediaServer::start();
  if (media_) options_.config.csp = content_security_policy_with_media(options_.config.csp, media_->origin());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  states_ = load_window_states(options_.window_state_file);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_unix_signal, this);
}

WebKitShell::~WebKitShell() {
  if (GdkDisplay* display = gdk_display_get_default()) g_signal_handlers_disconnect_by_data(display, this);
  if (monitors_idle_) g_source_remove(monitors_idle_);
  if (context_) g_object_unref(context_);
}

void WebKitShell::watch_monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  auto changed = +[](GdkDisplay*, GdkMonitor*, gpointer data) { static_cast<WebKitShell*>(data)->on_monitors_changed(); };
  g_signal_connect(display, "monitor-added", G_CALLBACK(changed), this);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(changed), this);
}

void WebKitShell::on_monitors_changed() {
  // A cable pulled or plugged in comes as several changes (outputs, the
  // screen's size, the monitors): the pages are told once, after the last.
  if (monitors_idle_) return;
  monitors_idle_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* shell = static_cast<WebKitShell*>(data);
        shell->monitors_idle_ = 0;
        shell->emit("", "monitors-changed", Json(nullptr));
        return G_SOURCE_REMOVE;
      },
      this);
}

Window* WebKitShell::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window* WebKitShell::find(GtkWindow* window) {
  for (auto& [_, w] : windows_)
    if (w->window == window) return w.get();
  return nullptr;
}

Result<Window*> WebKitShell::create_window(const WindowSpec& spec) {
  if (spec.label.empty()) return fail("a window needs a label");
  if (find(spec.label)) return fail("a window labelled " + spec.label + " already exists");
  if (!is_app_url(spec.url.c_str())) return fail("windows load only the application's own pages");

  auto w = std::make_unique<Window>();
  w->shell = this;
  w->label = spec.label;

  // Each window gets its own bridge, so a message always names its sender.
  w->content = webkit_user_content_manager_new();
  if (options_.config.capability.windows.count(spec.label)) {
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content, "wexa", nullptr);
    g_signal_connect(w->content, "script-message-with-reply-received::wexa", G_CALLBACK(on_message_with_reply),
                     w.get());
  }

  // The page's warnings and errors reach the terminal as the engine writes
  // them; its plain log lines (the start-up marks the tests and benches time)
  // only when the trace is asked for, or to the inspector when it is on. The
  // same holds for the frames of embedded videos and polls.
  if (!options_.trace && !options_.devtools) {
    WebKitUserScript* quiet = webkit_user_script_new(
        "for (const level of ['log', 'info', 'debug']) console[level] = () => {};", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, quiet);
    webkit_user_script_unref(quiet);
  }

  // The page's players are told where local videos are fetched from (the
  // address holds only the loopback origin and a hex secret).
  if (media_) {
    const std::string line = "window.__wexaLocalMedia = \"" + media_->base() + "\";";
    WebKitUserScript* media = webkit_user_script_new(line.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, media);
    webkit_user_script_unref(media);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The editor's menu copies, cuts and pastes through the page's clipboard
  // commands; only the program's own scripts run in its pages.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  apply_painting(settings);

  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         w->content, "settings", settings, "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w.get());
  g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w.get());
  g_signal_connect(w->view, "permission-request", G_CALLBACK(on_permission), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_process_terminated), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(w->view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), w.get());
  connect_file_drag(*w);
  // Only a page with the bridge makes the call that ends the holding.
  if (options_.config.capability.windows.count(spec.label)) {
    g_signal_connect(w->view, "key-press-event", G_CALLBACK(on_early_key), w.get());
    g_signal_connect(w->view, "key-release-event", G_CALLBACK(on_early_key), w.get());
  }

  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, display_text(spec.title).c_str());
  gtk_window_set_decorated(w->window, spec.decorations);
  gtk_window_set_resizable(w->window, spec.resizable);
  gtk_window_set_default_size(w->window, spec.width, spec.height);
  gtk_window_set_accept_focus(w->window, spec.focus);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  w->normal = {0, 0, spec.width, spec.height, false, false};
  if (spec.x && spec.y) {
    gtk_window_move(w->window, *spec.x, *spec.y);
    w->normal.x = *spec.x;
    w->normal.y = *spec.y;
    w->normal.has_position = true;
  }
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w.get());
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w.get());
  g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w.get());
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w.get());

  Window* raw = w.get();
  windows_[spec.label] = std::move(w);
  restore_state(*raw);
  if (spec.fullscreen) gtk_window_fullscreen(raw->window);
  webkit_web_view_load_uri(raw->view, spec.url.c_str());
  if (spec.visible) gtk_widget_show_all(GTK_WIDGET(raw->window));
  if (spec.visible && spec.focus) gtk_window_present(raw->window);
  return raw;
}

void WebKitShell::restore_state(Window& w) {
  if (std::find(options_.config.window_state_skip.begin(), options_.config.window_state_skip.end(), w.label) !=
      options_.config.window_state_skip.end())
    return;
  auto it = states_.find(w.label);
  if (it == states_.end()) return;
  const WindowGeometry& g = it->second;
  gtk_window_set_default_size(w.window, g.width, g.height);
  w.normal.width = g.width;
  w.normal.height = g.height;
  // Monitors in logical pixels, as the window position is kept.
  std::vector<Monitor> logical;
  for (auto m : physical_monitors()) {
    m.x = static_cast<int>(m.x / m.scale_factor);
    m.y = static_cast<int>(m.y / m.scale_factor);
    m.width = static_cast<int>(m.width / m.scale_factor);
    m.height = static_cast<int>(m.height / m.scale_factor);
    logical.push_back(m);
  }
  if (position_on_monitors(g, logical)) {
    gtk_window_move(w.window, g.x, g.y);
    w.normal.x = g.x;
    w.normal.y = g.y;
    w.normal.has_position = true;
  }
  if (g.maximized) gtk_window_maximize(w.window);
  // Before the page loads: its first frame is drawn at the scale it will keep.
  w.kept_zoom = g.zoom;
  if (g.zoom != 1.0) webkit_web_view_set_zoom_level(w.view, g.zoom);
}

void WebKitShell::save_window_state() {
  const auto& skip = options_.config.window_state_skip;
  for (auto& [label, w] : windows_) {
    if (std::find(skip.begin(), skip.end(), label) != skip.end()) continue;
    WindowGeometry g = w->normal;
    g.maximized = w->maximized;
    g.zoom = w->kept_zoom;
    states_[label] = g;
  }
  if (!save_window_states(options_.window_state_file, states_))
    log_line("could not save the window state to " + options_.window_state_file.string());
}

int WebKitShell::run() {
  watch_monitors();
  WindowSpec spec;
  const WindowConfig& c = options_.config.main_window;
  spec.label = c.label;
  spec.url = kAppPrefix + c.page;
  spec.title = c.title;
  spec.width = c.width;
  spec.height = c.height;
  spec.min_width = c.min_width;
  spec.min_height = c.min_height;
  spec.decorations = c.decorations;
  spec.resizable = c.resizable;
  spec.visible = c.visible;
  spec.focus = c.focus;
  auto created = create_window(spec);
  if (!created) {
    std::cerr << "failed to setup app: " << created.error() << std::endl;
    std::abort();
  }
  if (hooks_.on_ready) hooks_.on_ready();
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  return exit_code_;
}

void WebKitShell::exit(int code) {
  exit_code_ = code;
  // Let the current call's answer go out before the windows close.
  post_to_main([this] { quit_now(); });
}

void WebKitShell::quit_now() {
  if (quitting_) return;
  quitting_ = true;
  save_window_state();
  std::vector<GtkWindow*> all;
  for (auto& [_, w] : windows_) all.push_back(w->window);
  for (GtkWindow* win : all) gtk_widget_destroy(GTK_WIDGET(win));
  if (loop_running_) gtk_main_quit();
}

void WebKitShell::request_exit(int code) {
  if (quitting_) return;
  Window* main = find("main");
  bool alive = main && main->page_alive && (!signalled_ || webkit_web_view_get_is_web_process_responsive(main->view));
  if (hooks_.on_exit_requested && hooks_.on_exit_requested(alive)) {
    exit_asked_ = true;
    return;
  }
  exit_code_ = code;
  quit_now();
}

void WebKitShell::request_exit_by_signal() {
  signalled_ = true;
  request_exit(0);
}

void WebKitShell::on_page_gone(Window& w, bool hung) {
  if (w.label != "main" || !exit_asked_ || quitting_ || (hung && !signalled_)) return;
  log_line(std::string("the exit asked for goes ahead: the page ") + (hung ? "stopped answering" : "ended"));
  // Out of the engine's own signal: the exit destroys the view.
  post_to_main([this] {
    Window* main = find("main");
    if (main) main->page_alive = false;
    request_exit(exit_code_);
  });
}

void WebKitShell::on_close_request(Window& w) {
  if (quitting_) return;
  if (w.label != "main") {
    gtk_widget_destroy(GTK_WIDGET(w.window));
    return;
  }
  request_exit(0);
}

void WebKitShell::on_destroyed(Window& w) {
  std::string label = w.label;
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  g_object_unref(it->second->content);
  disconnect_file_drag(*it->second);
  auto owned = std::move(it->second);
  windows_.erase(it);
  if (quitting_) return;
  emit("", "window:destroyed", Json{{"label", label}});
  if (label == "main") request_exit(0);
}

void WebKitShell::post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, nullptr);
}

bool WebKitShell::has_window(const std::string& label) { return find(label) != nullptr; }

Status WebKitShell::move_window(const std::string& label, double x, double y) {
  Window* w = find(label);
  if (!w) return fail("window not found: " + label);
  // A window manager keeps a full-screen window where it is: it leaves full
  // screen to move (the audience window is then made full screen at its new
  // place).
  if (w->fullscreen) gtk_window_unfullscreen(w->window);
  gtk_window_move(w->window, static_cast<int>(x), static_cast<int>(y));
  return ok_status();
}

Status WebKitShell::set_window_fullscreen(const std::string& label, bool fullscreen) {
  Window* w = find(label);
  if (!w) return fail("window not found: " + label);
  if (fullscreen)
    gtk_window_fullscreen(w->window);
  else
    gtk_window_unfullscreen(w->window);
  return ok_status();
}

void WebKitShell::emit(const std::string& target, const std::string& event, const Json& payload) {
  std::string text = page_json(payload);
  for (auto& [label, w] : windows_) {
    if (!target.empty() && label != target) continue;
    if (!options_.config.capability.windows.count(label)) continue;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(
        w->view, "if (typeof window.__wexaDeliver === 'function') window.__wexaDeliver(name, payload);", -1,
        g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void apply_painting(WebKitSettings* settings) {
  // Composited through Mesa's software GL, every frame kept eight threads
  // busy: about 110 ms of processor time a key typed, and three processors'
  // worth while the editor's cursor blinked at rest. Drawn without
  // compositing, a key costs the web process about a third as much, the
  // strip scrolls a screen in 48 ms instead of 66-73, and the processes hold
  // about 120 MB less.
  if (!painting_on_gpu()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

WebKitWebView* WebKitShell::automation_view() {
  Window* main = find("main");
  return main ? main->view : nullptr;
}

// --- the bridge ---------------------------------------------------------------

void WebKitShell::on_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = hold_reply(value, reply);
  // Only the application's own pages in the permitted windows may call.
  const char* uri = webkit_web_view_get_uri(w.view);
  if (!options_.config.capability.windows.count(w.label) || !is_app_url(uri)) {
    settle(pending, fail("refused: this page may not call the application"));
    return;
  }
  if (!jsc_value_is_string(value)) {
    settle(pending, fail("refused: malformed call"));
    return;
  }
  char* raw = jsc_value_to_string(value);
  Json message = parse_page_json(raw);
  g_free(raw);
  if (!message.is_object() || !message.contains("name") || !message["name"].is_string()) {
    settle(pending, fail("refused: malformed call"));
    return;
  }
  std::string name = message["name"].get<std::string>();
  auto kind_it = message.find("kind");
  std::string kind = kind_it != message.end() && kind_it->is_string() ? kind_it->get<std::string>() : "";
  if (kind == "cmd" && !w.page_commanded) {
    // The start-up benchmark times the program to this line.
    w.page_commanded = true;
    if (options_.trace) log_line("window " + w.label + ": first command " + name);
  }
  // The page's entry asks for its start-up data before its view has loaded;
  // those calls say so. The view calls in only once it has rendered: tests
  // wait for this line.
  if (!w.page_called && !flag(message, "early")) {
    w.page_called = true;
    if (options_.trace) log_line("window " + w.label + ": page ready");
    // Through the toplevel again, as when typed, to whatever has the focus now.
    auto keys = std::move(w.early_keys);
    w.early_keys.clear();
    for (auto& key : keys) gtk_main_do_event(key.get());
  }
  Reply answer = [pending](Result<Json> r) { settle(pending, r); };

  if (kind == "cmd") {
    if (!hooks_.on_command) {
      answer(fail("Command " + name + " not found"));
      return;
    }
    bool bytes = flag(message, "raw");
    Json args = message.contains("args") && message["args"].is_object() ? message["args"] : Json::object();
    hooks_.on_command(w.label, name, bytes ? nullptr : &args, answer);
    return;
  }
  if (kind == "op") {
    // Tests drive the program without a person to answer file dialogs.
    if (options_.automation && name == "test.dialog_answers") {
      auto answers = message.contains("args") ? message["args"].value("answers", Json::array()) : Json::array();
      for (auto& a : answers) test_dialog_answers_.push_back(a);
      answer(Json(nullptr));
      return;
    }
    if (options_.automation && name == "test.monitors") {
      Json list = message.contains("args") ? message["args"].value("monitors", Json()) : Json();
      test_monitors_ = list.is_array() ? list : Json();
      // As a real display does when its monitors change.
      on_monitors_changed();
      answer(Json(nullptr));
      return;
    }
    if (options_.automation && name == "test.print_answers") {
      auto answers = message.contains("args") ? message["args"].value("answers", Json::array()) : Json::array();
      for (auto& a : answers) test_print_answers_.push_back(a);
      answer(Json(nullptr));
      return;
    }
    if (options_.automation && name == "test.fail_native_pdf") {
      test_failing_pdf_prints_ += message.contains("args") ? message["args"].value("count", 1) : 1;
      answer(Json(nullptr));
      return;
    }
    // ... nor a second program to drag files from: the same events a real
    // drag sends, with the given paths and position.
    if (options_.automation && name == "test.file_drag") {
      Json args = message.contains("args") && message["args"].is_object() ? message["args"] : Json::object();
      w.drag.paths.clear();
      auto paths = args.find("paths");
      if (paths != args.end() && paths->is_array())
        for (auto& p : *paths)
          if (p.is_string()) w.drag.paths.push_back(p.get<std::string>());
      auto number = [&](const char* key) {
        auto it = args.find(key);
        return it != args.end() && it->is_number() ? static_cast<int>(it->get<double>()) : 0;
      };
      w.drag.x = number("x");
      w.drag.y = number("y");
      auto type_it = args.find("type");
      const std::string type = type_it != args.end() && type_it->is_string() ? type_it->get<std::string>() : "";
      if (type != "enter" && type != "over" && type != "drop" && type != "leave") {
        answer(fail("refused: unknown drag event " + type));
        return;
      }
      emit_file_drag(w, type);
      answer(Json(nullptr));
      return;
    }
    if (!options_.config.capability.allows(w.label, name)) {
      answer(fail("refused: " + name + " is not allowed in window " + w.label));
      return;
    }
    Json args = message.contains("args") && message["args"].is_object() ? message["args"] : Json::object();
    handle_op(w, name, args, answer);
    return;
  }
  answer(fail("refused: malformed call"));
}

}  // namespace wexa::shell
