/* Prints every rectangle the X server reports as drawn in a window, one a
 * line as "ms x y width height" (ms of the monotonic clock, which node's
 * process.hrtime reads too), until killed.
 * For bench/rest.mjs: what the program redraws at rest and after a key.
 *   bench_damage_watch WINDOW_ID
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int event_base, error_base;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "no DAMAGE extension\n");
    return 1;
  }
  Window window = (Window)strtoul(argv[1], NULL, 0);
  XDamageCreate(display, window, XDamageReportRawRectangles);
  XSync(display, False);
  setvbuf(stdout, NULL, _IOLBF, 0);
  printf("ready\n");
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != event_base + XDamageNotify) continue;
    XDamageNotifyEvent* d = (XDamageNotifyEvent*)&event;
    printf("%.1f %d %d %d %d\n", now_ms(), d->area.x, d->area.y, d->area.width, d->area.height);
  }
}
