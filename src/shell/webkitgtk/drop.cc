// Files dragged from other programs onto a window. The view never receives
// such a drag itself (it would open the file): the page hears of it as
// "window:file-drag" events carrying only the paths and the pointer's
// position. Drags that start inside the program, such as moving selected
// text in the editor, are left to the engine.
#include "shell/webkitgtk/engine.h"

namespace wexa::shell {
namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  return false;
}

void note_position(Window& w, GtkWidget* widget, int x, int y) {
  const int scale = gtk_widget_get_scale_factor(widget);
  w.drag.x = x * scale;
  w.drag.y = y * scale;
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (!path) continue;  // not a local file
    // A name that is not UTF-8 crosses the bridge byte for byte as well.
    paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}

void reset(FileDrag& drag) {
  if (drag.leave_source) g_source_remove(drag.leave_source);
  drag = FileDrag{};
}

// The pointer is back over the view, or dropping: no leave after all.
void keep_drag(Window& w) {
  if (!w.drag.leave_source) return;
  g_source_remove(w.drag.leave_source);
  w.drag.leave_source = 0;
}

void deliver_drop(Window& w, GdkDragContext* context, guint time) {
  w.shell->emit_file_drag(w, "drop");
  gtk_drag_finish(context, TRUE, FALSE, time);
  reset(w.drag);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!is_file_drag(context)) return FALSE;
  keep_drag(*w);
  note_position(*w, widget, x, y);
  if (!w->drag.active) {
    w->drag.active = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (w->drag.entered) {
    w->shell->emit_file_drag(*w, "over");
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                           guint, guint time, gpointer user) {
  auto* w = static_cast<Window*>(user);
  if (!w->drag.active || !is_file_drag(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  w->drag.paths = local_paths(data);
  if (!w->drag.entered) {
    w->drag.entered = true;
    w->shell->emit_file_drag(*w, "enter");
    w->shell->emit_file_drag(*w, "over");
  }
  if (w->drag.dropping) deliver_drop(*w, context, time);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!is_file_drag(context)) return FALSE;
  keep_drag(*w);
  note_position(*w, widget, x, y);
  w->drag.active = true;
  if (w->drag.entered) {
    deliver_drop(*w, context, time);
  } else {
    // The paths are still on their way: the drop goes out when they come.
    w->drag.dropping = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  }
  return TRUE;
}

gboolean emit_pending_leave(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->drag.leave_source = 0;
  if (w->drag.entered) w->shell->emit_file_drag(*w, "leave");
  reset(w->drag);
  return G_SOURCE_REMOVE;
}

// GTK reports a leave just before every drop, so the leave waits until the
// loop is idle again: a drop in between takes its place.
void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->drag.active) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (w->drag.dropping || w->drag.leave_source) return;
  w->drag.leave_source = g_idle_add(emit_pending_leave, w);
}

}  // namespace

void connect_file_drag(Window& w) {
  GtkWidget* view = GTK_WIDGET(w.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &w);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &w);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &w);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &w);
}

void disconnect_file_drag(Window& w) { reset(w.drag); }

void WebKitShell::emit_file_drag(Window& w, const std::string& type) {
  Json payload = {{"type", type}};
  if (type == "enter" || type == "drop") payload["paths"] = w.drag.paths;
  if (type != "leave") payload["position"] = {{"x", w.drag.x}, {"y", w.drag.y}};
  emit(w.label, "window:file-drag", payload);
}

}  // namespace wexa::shell
