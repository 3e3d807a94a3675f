/* Watches a rectangle of a window and prints each time its pixels change,
 * for bench/present.mjs: when a slide change first reaches the screen.
 * On every damage report it reads the rectangle back from the X server and
 * compares it with the picture it read before; lines, in ms of the monotonic
 * clock (which node's process.hrtime reads too):
 *   ready
 *   MS changed PIXELS
 * A line "mark" on its standard input writes the picture as it is now to
 * FOLDER/NAME.ppm when a folder was given ("mark NAME"), to look at by hand.
 *   bench_region_watch WINDOW_ID X Y WIDTH HEIGHT [FOLDER]
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void write_ppm(const char* folder, const char* name, const uint32_t* px, int w, int h) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s.ppm", folder, name);
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int i = 0; i < w * h; i++) {
    unsigned char rgb[3] = {(px[i] >> 16) & 255, (px[i] >> 8) & 255, px[i] & 255};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
}

/* The rectangle's picture now, into `px`; 0 when it could not be read. */
static int grab(Display* display, Window window, int x, int y, int w, int h, uint32_t* px) {
  XImage* image = XGetImage(display, window, x, y, w, h, AllPlanes, ZPixmap);
  if (!image) return 0;
  if (image->bits_per_pixel != 32) {
    XDestroyImage(image);
    return 0;
  }
  for (int r = 0; r < h; r++) memcpy(px + (size_t)r * w, image->data + (size_t)r * image->bytes_per_line, (size_t)w * 4);
  XDestroyImage(image);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    fprintf(stderr, "usage: %s WINDOW_ID X Y WIDTH HEIGHT [FOLDER]\n", argv[0]);
    return 2;
  }
  Window window = (Window)strtoul(argv[1], NULL, 0);
  int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
  const char* folder = argc == 7 ? argv[6] : NULL;
  if (w <= 0 || h <= 0) {
    fprintf(stderr, "an empty rectangle\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int damage_base, error_base;
  if (!XDamageQueryExtension(display, &damage_base, &error_base)) {
    fprintf(stderr, "no DAMAGE extension\n");
    return 1;
  }
  size_t n = (size_t)w * h;
  uint32_t* last = calloc(n, sizeof *last);
  uint32_t* now = calloc(n, sizeof *now);
  if (!last || !now) return 1;
  Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
  XSync(display, False);
  if (!grab(display, window, x, y, w, h, last)) {
    fprintf(stderr, "cannot read the window (a 32-bit visual is needed)\n");
    return 1;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  printf("ready\n");

  struct pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  char line[256];
  size_t used = 0;
  for (;;) {
    if (!XPending(display) && poll(fds, 2, -1) < 0) return 1;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t got = read(STDIN_FILENO, line + used, sizeof line - 1 - used);
      if (got <= 0) return 0;
      used += (size_t)got;
      line[used] = 0;
      char* end;
      while ((end = strchr(line, '\n'))) {
        *end = 0;
        if (folder && strncmp(line, "mark ", 5) == 0 && !strchr(line + 5, '/')) write_ppm(folder, line + 5, last, w, h);
        used -= (size_t)(end + 1 - line);
        memmove(line, end + 1, used + 1);
      }
      if (used == sizeof line - 1) used = 0;
    }
    int damaged = 0;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == damage_base + XDamageNotify) damaged = 1;
    }
    if (!damaged) continue;
    /* Everything drawn so far is in the picture read below. */
    XDamageSubtract(display, damage, None, None);
    double ms = now_ms();
    if (!grab(display, window, x, y, w, h, now)) continue;
    size_t changed = 0;
    for (size_t i = 0; i < n; i++) changed += (now[i] & 0xffffff) != (last[i] & 0xffffff);
    if (changed) printf("%.1f changed %zu\n", ms, changed);
    uint32_t* t = last;
    last = now;
    now = t;
  }
}
