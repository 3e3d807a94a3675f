// The shell's own operations that a permitted page may call: windows,
// events between windows, file dialogs and the opener.
#include <gio/gio.h>

#include <cmath>
#include <cstring>

#include "shell/webkitgtk/engine.h"
#include "shell/bridge_json.h"

namespace wexa::shell {
namespace {

// Runs the page's requests to the shell: handle_op picks the branch by operation name and reads
// the JSON arguments through the small readers below, which return the fallback or nothing when a
// key is missing or has the wrong type. Window operations go to window_op, which returns a result
// that handle_op passes to the reply. File and message dialogs instead move the reply onto the
// heap and answer later from their response signal, so the main loop keeps running meanwhile.
// Failures travel back through the same reply as an error.
std::string text_arg(const Json& args, const char* key, const std::string& fallback = "") {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Absence is kept apart from zero, so a caller can tell x = 0 from no x at all.
std::optional<double> number_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Only a JSON true or false counts; a number or a string such as "true" gives the fallback.
bool flag_arg(const Json& args, const char* key, bool fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

Json monitor_json(const Monitor& m) {
  return Json{{"name", m.name},
              {"position", {{"x", m.x}, {"y", m.y}}},
              {"size", {{"width", m.width}, {"height", m.height}}},
              {"scaleFactor", m.scale_factor}};
}

// GDK reports geometry in application pixels, so position and size are multiplied by the scale
// factor to give device pixels. A monitor at x = 1920, 1920 wide, with scale 2 becomes x = 3840,
// 3840 wide.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may know no model name, and a std::string cannot be built from a null pointer.
  return Monitor{model ? model : "", r.x * scale, r.y * scale, r.width * scale, r.height * scale,
                 static_cast<double>(scale)};
}

// The pointer position for a drag the page starts on mouse press.
void pointer_position(GtkWindow* window, int& x, int& y) {
  // The result is in root coordinates, relative to the screen and not to the window, which is what
  // the GTK move and resize drags expect.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gdk_device_get_position(pointer, nullptr, &x, &y);
}

// Names are matched exactly, in lower case; any other text gives no edge and lets the caller
// refuse before a drag begins.
std::optional<GdkWindowEdge> edge_of(const std::string& name) {
  static const std::map<std::string, GdkWindowEdge> edges = {
      {"n", GDK_WINDOW_EDGE_NORTH},      {"s", GDK_WINDOW_EDGE_SOUTH},
      {"e", GDK_WINDOW_EDGE_EAST},       {"w", GDK_WINDOW_EDGE_WEST},
      {"ne", GDK_WINDOW_EDGE_NORTH_EAST}, {"nw", GDK_WINDOW_EDGE_NORTH_WEST},
      {"se", GDK_WINDOW_EDGE_SOUTH_EAST}, {"sw", GDK_WINDOW_EDGE_SOUTH_WEST}};
  auto it = edges.find(name);
  if (it == edges.end()) return std::nullopt;
  return it->second;
}

bool opener_scheme_allowed(const std::string& url) {
  for (const char* prefix : {"http://", "https://", "mailto:", "tel:"}) {
    size_t n = std::strlen(prefix);
    if (url.size() > n && g_ascii_strncasecmp(url.c_str(), prefix, n) == 0) return true;
  }
  return false;
}

// What must outlive file_dialog until the person answers; on_dialog_response takes ownership and
// frees it.
struct DialogState {
  std::function<void(Result<Json>)> reply;
  GtkFileChooserNative* chooser;
};

// Ends what file_dialog began. Accepting answers with the chosen path; any other response, or an
// accepted choice without a local path, answers null, so cancelling is not an error.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Taking ownership first frees the state on leaving, after the reply it holds has run.
  std::unique_ptr<DialogState> state(static_cast<DialogState*>(data));
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      answer = path;
      g_free(path);
    }
  }
  // Drops the reference gtk_file_chooser_native_new gave to file_dialog, which was kept until now
  // so that the dialog stayed alive while open.
  g_object_unref(dialog);
  state->reply(answer);
}

}  // namespace

// Monitors in GDK's own order, in device pixels; without a display the list is empty.
std::vector<Monitor> physical_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    out.push_back(monitor_of(gdk_display_get_monitor(display, i)));
  return out;
}

// Each branch returns once it has answered or handed the reply on, so a new branch must do the
// same or control falls through to the refusal at the end.
void WebKitShell::handle_op(Window& w, const std::string& op, const Json& args, Reply reply) {
  if (op == "event.emit" || op == "event.emit_to") {
    std::string event = text_arg(args, "event");
    if (event.empty()) return reply(fail("an event needs a name"));
    // A missing payload is sent as JSON null, so listeners get a value either way.
    Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    // An empty target stands for event.emit, which names no single receiver; event.emit_to passes
    // the label it was given.
    emit(op == "event.emit" ? "" : text_arg(args, "target"), event, payload);
    return reply(Json(nullptr));
  }
  if (op == "dialog.open" || op == "dialog.save") return file_dialog(w, op == "dialog.save", args, reply);
  if (op.rfind("diagrams.", 0) == 0) return handle_diagram_op(w, op, args, std::move(reply));
  if (op == "dialog.message") {
    // The text goes in as an argument to "%s", so a percent sign in the page's message is shown
    // and not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(w.window, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                               display_text(text_arg(args, "message")).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), display_text(text_arg(args, "title", kProductName)).c_str());
    // Answered when dismissed; no nested loop inside the bridge call.
    auto* pending = new Reply(std::move(reply));
    // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast. The
    // handler owns the heap-held reply and frees it after the call.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                       std::unique_ptr<Reply> r(static_cast<Reply*>(data));
                       gtk_widget_destroy(GTK_WIDGET(d));
                       (*r)(Json(nullptr));
                     }),
                     pending);
    gtk_widget_show(dialog);
    return;
  }
  if (op == "opener.open_url") {
    std::string url = text_arg(args, "url");
    // Checked before the desktop sees the address, since the launcher would also accept other
    // schemes such as file.
    if (!opener_scheme_allowed(url)) return reply(fail("refused: only http, https, mailto and tel links open"));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      // The message is copied before g_clear_error frees the text it points to.
      std::string text = error ? error->message : "cannot open the link";
      g_clear_error(&error);
      return reply(fail(text));
    }
    return reply(Json(nullptr));
  }
  if (op == "opener.reveal_item_in_dir") {
    GFile* file = g_file_new_for_path(text_arg(args, "path").c_str());
    GFile* parent = g_file_get_parent(file);
    char* uri = g_file_get_uri(parent ? parent : file);
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    std::string text = error ? error->message : "";
    g_clear_error(&error);
    g_free(uri);
    if (parent) g_object_unref(parent);
    g_object_unref(file);
    return reply(ok ? Result<Json>(Json(nullptr)) : Result<Json>(fail(text)));
  }
  if (op.rfind("window.", 0) == 0) return reply(window_op(w, op, args));
  reply(fail("refused: unknown operation " + op));
}

// Operations that need no existing window come first; after them the target window is looked up
// once, and the rest can rely on it being there. Nothing here waits for the person, so the result
// is returned directly.
Result<Json> WebKitShell::window_op(Window& caller, const std::string& op, const Json& args) {
  if (op == "window.available_monitors") {
    // A test's array replaces the real monitors even when it is empty, and then the page gets an
    // empty list.
    if (test_monitors_.is_array()) return test_monitors_;
    Json list = Json::array();
    for (const auto& m : physical_monitors()) list.push_back(monitor_json(m));
    return list;
  }
  if (op == "window.create") {
    WindowSpec spec;
    spec.label = text_arg(args, "label");
    std::string url = text_arg(args, "url", "/");
    // Relative addresses resolve against the application's origin only.
    if (url.empty() || url[0] != '/') url = "/" + url;
    // The page lives at /index.html; "/#audience" means that page.
    if (url == "/" || url[1] == '#' || url[1] == '?') url.insert(1, "index.html");
    // Traced for "#audience": it first becomes "/#audience", then "/index.html#audience", and is
    // appended to the origin. A path such as "/help.html" goes through unchanged.
    spec.url = std::string(kAppOrigin) + url;
    spec.title = text_arg(args, "title", kProductName);
    // The position is set only when given; otherwise the WindowSpec keeps its own initial value.
    if (auto v = number_arg(args, "x")) spec.x = static_cast<int>(*v);
    if (auto v = number_arg(args, "y")) spec.y = static_cast<int>(*v);
    spec.width = static_cast<int>(number_arg(args, "width").value_or(800));
    spec.height = static_cast<int>(number_arg(args, "height").value_or(600));
    spec.decorations = flag_arg(args, "decorations", true);
    spec.resizable = flag_arg(args, "resizable", true);
    spec.visible = flag_arg(args, "visible", true);
    spec.focus = flag_arg(args, "focus", true);
    spec.fullscreen = flag_arg(args, "fullscreen", false);
    auto created = create_window(spec);
    if (!created) return std::move(created).take_error();
    return Json(nullptr);
  }
  // Must stay ahead of the lookup below, where an unknown label is an error; here it is simply the
  // answer false.
  if (op == "window.exists") return Json(find(text_arg(args, "label")) != nullptr);

  // Every other operation acts on the window named by `label`, else the caller's.
  Window* w = args.contains("label") ? find(text_arg(args, "label")) : &caller;
  // A label that matches nothing fails and does not fall back to the caller, so a mistyped label
  // cannot act on the wrong window.
  if (!w) return fail("window not found: " + text_arg(args, "label"));
  GtkWindow* win = w->window;

  if (op == "window.current_monitor") {
    if (test_monitors_.is_array()) return test_monitors_.empty() ? Json(nullptr) : test_monitors_[0];
    // A window not yet realised has no GdkWindow, so the primary monitor is used. A display may
    // name no primary one; then the first monitor serves, and null is answered only when there is
    // none.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
    GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return m ? monitor_json(monitor_of(m)) : Json(nullptr);
  }
  if (op == "window.is_fullscreen") return Json(w->fullscreen);
  if (op == "window.is_maximized") return Json(w->maximized);
  if (op == "window.close") {
    // Goes through on_close_request, whereas window.destroy below removes the widget directly and
    // skips that step.
    on_close_request(*w);
    return Json(nullptr);
  }
  if (op == "window.destroy") {
    gtk_widget_destroy(GTK_WIDGET(win));
    return Json(nullptr);
  }
  if (op == "window.minimize") {
    gtk_window_iconify(win);
    return Json(nullptr);
  }
  if (op == "window.toggle_maximize") {
    // Decided by the same recorded flag that window.is_maximized reports, so the page's view and
    // the toggle agree.
    if (w->maximized)
      gtk_window_unmaximize(win);
    else
      gtk_window_maximize(win);
    return Json(nullptr);
  }
  if (op == "window.start_dragging" || op == "window.start_resize") {
    int x = 0, y = 0;
    pointer_position(win, x, y);
    // The window manager wants the time of the press that began the drag; outside an event GTK
    // gives GDK_CURRENT_TIME. The 1 passed to both drags is the primary mouse button.
    guint32 time = gtk_get_current_event_time();
    if (op == "window.start_dragging") {
      gtk_window_begin_move_drag(win, 1, x, y, time);
    } else {
      auto edge = edge_of(text_arg(args, "edge"));
      if (!edge) return fail("unknown window edge");
      gtk_window_begin_resize_drag(win, *edge, 1, x, y, time);
    }
    return Json(nullptr);
  }
  if (op == "window.set_fullscreen") {
    // Without the flag the window leaves fullscreen.
    Status done = set_window_fullscreen(w->label, flag_arg(args, "fullscreen", false));
    if (!done) return std::move(done).take_error();
    return Json(nullptr);
  }
  if (op == "window.set_position") {
    auto x = number_arg(args, "x"), y = number_arg(args, "y");
    // Tests for presence, not value, so a position of 0, 0 is accepted.
    if (!x || !y) return fail("a position needs x and y");
    Status done = move_window(w->label, *x, *y);
    if (!done) return std::move(done).take_error();
    return Json(nullptr);
  }
  if (op == "window.set_size") {
    auto width = number_arg(args, "width"), height = number_arg(args, "height");
    // Anything under 1 is refused because the cast below drops the fraction: 0.5 would become 0,
    // and GTK requires a positive size, while 640.9 becomes 640.
    if (!width || !height || *width < 1 || *height < 1) return fail("a size needs width and height");
    gtk_window_resize(win, static_cast<int>(*width), static_cast<int>(*height));
    return Json(nullptr);
  }
  if (op == "window.set_title") {
    gtk_window_set_title(win, display_text(text_arg(args, "title")).c_str());
    return Json(nullptr);
  }
  if (op == "window.set_zoom") {
    // The interface scale: the engine's own page zoom, under which pointer
    // positions and element boxes stay in the same CSS pixels.
    auto level = number_arg(args, "level");
    // Both bounds are themselves accepted. The range is checked before the view is touched, so a
    // refused level leaves the current zoom as it was.
    if (!level || !std::isfinite(*level) || *level < kMinZoom || *level > kMaxZoom)
      return fail("a zoom level between 0.25 and 4 is needed");
    webkit_web_view_set_zoom_level(w->view, *level);
    // The interface scale (not a presentation's own zoom) is the one the
    // window starts with next time, so its first frame is drawn at it.
    if (flag_arg(args, "remember", false)) w->kept_zoom = *level;
    return Json(nullptr);
  }
  if (op == "window.set_focus") {
    gtk_window_present(win);
    return Json(nullptr);
  }
  return fail("refused: unknown operation " + op);
}

// Shows the native chooser and returns at once; the answer comes through on_dialog_response.
// Malformed filters are skipped and unusable default paths ignored, so neither stops the dialog
// from opening.
void WebKitShell::file_dialog(Window& w, bool save, const Json& args, Reply reply) {
  // Queued test answers are used up in order, one per call, and no dialog is created.
  if (!test_dialog_answers_.empty()) {
    Json answer = test_dialog_answers_.front();
    test_dialog_answers_.pop_front();
    return reply(answer);
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      text_arg(args, "title", save ? "Save" : "Open").c_str(), w.window,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (auto it = args.find("filters"); it != args.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      // A new filter has a floating reference that the chooser takes over when it is added, so it
      // is not released here.
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
      if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array()) {
        for (const auto& e : *ex) {
          if (!e.is_string()) continue;
          // Extensions come without the dot: "svg" gives the pattern "*.svg".
          std::string pattern = "*." + e.get<std::string>();
          gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
      }
      gtk_file_chooser_add_filter(fc, filter);
    }
  }
  std::string default_path = text_arg(args, "defaultPath");
  if (!default_path.empty()) {
    GFile* file = g_file_new_for_path(default_path.c_str());
    // An existing folder is opened itself. Otherwise the path is read as a file: /home/a/plan.svg
    // opens /home/a, and when saving also offers plan.svg as the name.
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(fc, default_path.c_str());
    } else {
      if (GFile* parent = g_file_get_parent(file)) {
        char* dir = g_file_get_path(parent);
        // The path is null for a location that is not local, and the folder may not exist; in both
        // cases the chooser keeps its own starting folder.
        if (dir && g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, dir);
        g_free(dir);
        g_object_unref(parent);
      }
      if (save) {
        // The dialog takes the name as UTF-8.
        char* base = g_filename_display_basename(default_path.c_str());
        gtk_file_chooser_set_current_name(fc, base);
        g_free(base);
      }
    }
    g_object_unref(file);
  }
  auto* state = new DialogState{std::move(reply), chooser};
  // Connected before the dialog is shown, so that no response can arrive without a handler to
  // answer the page and free the state.
  g_signal_connect(chooser, "response", G_CALLBACK(on_dialog_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace wexa::shell
