/* Watches the X screen for the next top-level window and prints what a user
 * would see of it, for bench/startup.mjs: when it is mapped, when it first
 * shows more than one colour (the window's own background is one flat
 * colour, so this is the first thing drawn on it), and then each time its
 * picture changes, until killed. Times are ms of the monotonic clock, which
 * node's process.hrtime reads too. Lines:
 *   ready
 *   MS mapped WIDTH HEIGHT
 *   MS painted COLOURS        the first picture of more than one colour
 *   MS changed PIXELS         a later picture, with how many pixels changed
 * With a folder as the argument each distinct picture is also written there
 * as a PPM file named by its time, to look at by hand.
 *   bench_first_paint [FOLDER]
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Up to 8 distinct colours: enough to tell a flat window from a drawn one. */
static int count_colours(const uint32_t* px, size_t n) {
  uint32_t seen[8];
  int count = 0;
  for (size_t i = 0; i < n; i++) {
    uint32_t c = px[i] & 0xffffff;
    int j = 0;
    while (j < count && seen[j] != c) j++;
    if (j < count) continue;
    seen[count++] = c;
    if (count == 8) break;
  }
  return count;
}

/* Whether more than a hundredth of the window's picture is not what the
 * screen held at its place before it was mapped. */
static int differs_from(XImage* screen, int x, int y, const uint32_t* px, int w, int h) {
  size_t differ = 0, n = 0;
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      int sx = x + c, sy = y + r;
      if (sx < 0 || sy < 0 || sx >= screen->width || sy >= screen->height) continue;
      n++;
      uint32_t s = ((const uint32_t*)(screen->data + (size_t)sy * screen->bytes_per_line))[sx];
      differ += (s & 0xffffff) != (px[(size_t)r * w + c] & 0xffffff);
    }
  return n == 0 || differ * 100 > n;
}

static void write_ppm(const char* folder, double ms, const uint32_t* px, int w, int h) {
  char name[4096];
  snprintf(name, sizeof name, "%s/%012.1f.ppm", folder, ms);
  FILE* f = fopen(name, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int i = 0; i < w * h; i++) {
    unsigned char rgb[3] = {(px[i] >> 16) & 255, (px[i] >> 8) & 255, px[i] & 255};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
}

int main(int argc, char** argv) {
  const char* folder = argc > 1 ? argv[1] : NULL;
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
  setvbuf(stdout, NULL, _IOLBF, 0);
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XWindowAttributes ra;
  XGetWindowAttributes(display, root, &ra);
  XImage* before = XGetImage(display, root, 0, 0, ra.width, ra.height, AllPlanes, ZPixmap);
  if (!before || before->bits_per_pixel != 32) {
    fprintf(stderr, "cannot read the screen (a 32-bit visual is needed)\n");
    return 1;
  }
  XSync(display, False);
  printf("ready\n");

  Window target = 0;
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t* last = NULL;
  int painted = 0;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (!target && event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display, event.xmap.window, &a) || a.width < 200 || a.height < 200) continue;
      target = event.xmap.window;
      x = a.x;
      y = a.y;
      width = a.width;
      height = a.height;
      XDamageCreate(display, target, XDamageReportNonEmpty);
      printf("%.1f mapped %d %d\n", now_ms(), width, height);
      last = calloc((size_t)width * height, sizeof *last);
      continue;
    }
    if (!target || event.type != damage_base + XDamageNotify) continue;
    XDamageNotifyEvent* d = (XDamageNotifyEvent*)&event;
    /* Everything drawn so far is in the picture read below. */
    XDamageSubtract(display, d->damage, None, None);
    while (XPending(display)) XNextEvent(display, &event);
    double ms = now_ms();
    XImage* image = XGetImage(display, target, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) continue;
    if (image->bits_per_pixel != 32 || image->bytes_per_line != width * 4) {
      fprintf(stderr, "needs a 32-bit visual\n");
      return 1;
    }
    const uint32_t* px = (const uint32_t*)image->data;
    size_t n = (size_t)width * height;
    if (!painted) {
      int colours = count_colours(px, n);
      if (colours > 1 && differs_from(before, x, y, px, width, height)) {
        painted = 1;
        printf("%.1f painted %d\n", ms, colours);
        if (folder) write_ppm(folder, ms, px, width, height);
      }
    } else {
      size_t changed = 0;
      for (size_t i = 0; i < n; i++) changed += (px[i] & 0xffffff) != (last[i] & 0xffffff);
      if (changed) {
        printf("%.1f changed %zu\n", ms, changed);
        if (folder) write_ppm(folder, ms, px, width, height);
      }
    }
    memcpy(last, px, n * sizeof *last);
    XDestroyImage(image);
  }
}
