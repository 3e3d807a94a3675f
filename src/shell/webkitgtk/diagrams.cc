// The exports' diagrams drawn in a hidden view of their own. Drawing one
// with the diagram library is a single stretch of 25-110 ms of script and
// layout that cannot be cut into pieces; in the application's page, or in a
// frame of it, that stretch held the window, and a long export drew dozens
// of them. The hidden view has a web process of its own, so the page only
// sends the diagram's text and takes the drawing back. The view loads the
// application's diagram page and nothing else: no bridge, no navigation, no
// permissions, no new windows, nothing from the network. The diagram's text
// reaches its script as an argument, never as script.
#include <glib.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <memory>
#include <string>

#include "lib/config.h"
#include "shell/webkitgtk/engine.h"

namespace wexa::shell {
namespace {

void log_line(const std::string& text) { std::cerr << "[diagrams] " << text << std::endl; }

const std::string kDiagramPage = std::string(kAppOrigin) + "/diagrams.html";

// A page that has not loaded by then is given up; the page draws in its own way.
constexpr guint kLoadTimeoutMs = 15000;

using Reply = std::function<void(Result<Json>)>;

struct Call {
  std::string script;
  std::string args;  // JSON text, handed to the script as `args`
  Reply reply;
};

struct DiagramView {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  GCancellable* calls = nullptr;  // cancelled when the view goes
  bool loaded = false;
  guint load_timer = 0;
  std::deque<Call> waiting;  // calls that came before the page had loaded
};

DiagramView*& current() {
  static DiagramView* view = nullptr;
  return view;
}

// Every call still waiting hears `why`; the view goes away on the next turn
// of the loop, outside the engine's own signal emissions.
void drop(const std::string& why) {
  DiagramView* v = current();
  if (!v) return;
  current() = nullptr;
  if (v->load_timer) g_source_remove(v->load_timer);
  v->load_timer = 0;
  g_cancellable_cancel(v->calls);
  g_signal_handlers_disconnect_by_data(v->view, v);
  auto waiting = std::move(v->waiting);
  for (auto& call : waiting) call.reply(fail(why));
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<DiagramView> gone(static_cast<DiagramView*>(data));
        gtk_widget_destroy(gone->window);
        g_object_unref(gone->content);
        g_object_unref(gone->calls);
        return G_SOURCE_REMOVE;
      },
      v);
}

struct Pending {
  Reply reply;
  GCancellable* cancelled;
};

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  g_object_unref(pending->cancelled);
  if (!value) {
    const std::string text = error ? error->message : "the diagram page did not answer";
    if (error) g_error_free(error);
    return pending->reply(fail(text));
  }
  // The answer is plain data: it crosses as JSON text and is read here.
  char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  g_object_unref(value);
  Json answer = json ? Json::parse(json, nullptr, false) : Json(nullptr);
  g_free(json);
  if (answer.is_discarded()) return pending->reply(fail("the diagram page answered what is not data"));
  pending->reply(std::move(answer));
}

void run_call(DiagramView* v, Call call) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "args", g_variant_new_string(call.args.c_str()));
  auto* pending = new Pending{std::move(call.reply), G_CANCELLABLE(g_object_ref(v->calls))};
  webkit_web_view_call_async_javascript_function(v->view, call.script.c_str(), -1, g_variant_builder_end(&builder),
                                                  nullptr, nullptr, v->calls, on_answer, pending);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* v = static_cast<DiagramView*>(data);
  if (event != WEBKIT_LOAD_FINISHED || v->loaded) return;
  v->loaded = true;
  if (v->load_timer) g_source_remove(v->load_timer);
  v->load_timer = 0;
  auto waiting = std::move(v->waiting);
  for (auto& call : waiting) run_call(v, std::move(call));
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  log_line(std::string("the diagram page did not load: ") + (uri ? uri : "") + ": " +
           (error ? error->message : "unknown"));
  drop("the diagram page did not load");
  return TRUE;
}

gboolean on_load_timeout(gpointer) {
  if (current()) current()->load_timer = 0;
  drop("the diagram page did not load in time");
  return G_SOURCE_REMOVE;
}

gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  return decide_one_page(
      decision, type, [](const std::string& uri) { return uri == kDiagramPage; },
      [](const std::string& uri) { log_line("refused navigation to " + uri); });
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
  drop("the diagram page's web process ended");
}

// The view, loading its page; `width` and `height` are those of the window
// whose slides it draws for, so that what is laid out in it is laid out as
// it would have been there.
DiagramView* make_view(WebKitWebContext* context, int width, int height) {
  auto* v = new DiagramView();
  v->calls = g_cancellable_new();
  v->content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  apply_painting(settings);
  v->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         v->content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(v->view, "decide-policy", G_CALLBACK(on_policy), v);
  g_signal_connect(v->view, "create", G_CALLBACK(on_create), v);
  g_signal_connect(v->view, "permission-request", G_CALLBACK(on_permission), v);
  g_signal_connect(v->view, "load-changed", G_CALLBACK(on_load_changed), v);
  g_signal_connect(v->view, "load-failed", G_CALLBACK(on_load_failed), v);
  g_signal_connect(v->view, "web-process-terminated", G_CALLBACK(on_process_ended), v);
  // Never shown: the engine lays out a view whose window is not on screen.
  v->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(v->window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(v->window), std::max(width, 320), std::max(height, 240));
  gtk_container_add(GTK_CONTAINER(v->window), GTK_WIDGET(v->view));
  v->load_timer = g_timeout_add(kLoadTimeoutMs, on_load_timeout, nullptr);
  webkit_web_view_load_uri(v->view, kDiagramPage.c_str());
  return v;
}

}  // namespace

void WebKitShell::diagram_call(Window& w, const std::string& script, const Json& args, Reply reply) {
  DiagramView* v = current();
  if (!v) {
    int width = 1280, height = 800;
    if (w.window) gtk_window_get_size(w.window, &width, &height);
    v = current() = make_view(context_, width, height);
  }
  Call call{script, args.dump(), std::move(reply)};
  if (v->loaded) return run_call(v, std::move(call));
  v->waiting.push_back(std::move(call));
}

// The page's library may still be on its way when the page has loaded (its
// script is a module with modules of its own): a call waits for it a while.
const std::string kLibraryReady =
    "for (let i = 0; !window.wexaDiagrams && i < 500; i++) await new Promise((r) => setTimeout(r, 10));\n"
    "if (!window.wexaDiagrams) throw new Error('the diagram library did not load');\n";

void WebKitShell::handle_diagram_op(Window& w, const std::string& op, const Json& args, Reply reply) {
  if (op == "diagrams.release") {
    drop("the diagram view was let go");
    return reply(Json(nullptr));
  }
  if (op == "diagrams.draw") {
    if (!args.contains("id") || !args["id"].is_string() || !args.contains("text") || !args["text"].is_string())
      return reply(fail("a diagram needs an id and a text"));
    return diagram_call(w, kLibraryReady + "const a = JSON.parse(args); return await window.wexaDiagrams.render(a.id, a.text);",
                        args, std::move(reply));
  }
  if (op == "diagrams.mirror") {
    return diagram_call(w, kLibraryReady + "return await window.wexaDiagrams.mirror(JSON.parse(args));", args,
                        std::move(reply));
  }
  reply(fail("refused: unknown diagram call " + op));
}

}  // namespace wexa::shell
