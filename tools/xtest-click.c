// A left click at a screen point through XTEST, as a mouse would make it, printing the
// wall-clock time (ms) at which the button went down: the start of a click-to-wire figure.
//   xtest-click X Y
// The pointer moves first and rests a moment, so the hover it causes is done before the
// click. Built by the scripts that use it: cc -O2 xtest-click.c -lXtst -lX11
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double wall_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: xtest-click X Y\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "xtest-click: no display\n");
    return 1;
  }
  int ev, err, major, minor;
  if (!XTestQueryExtension(display, &ev, &err, &major, &minor)) {
    fprintf(stderr, "xtest-click: the display has no XTEST\n");
    return 1;
  }
  XTestFakeMotionEvent(display, -1, atoi(argv[1]), atoi(argv[2]), CurrentTime);
  XSync(display, False);
  struct timespec rest = {0, 150 * 1000 * 1000};
  nanosleep(&rest, NULL);

  double at = wall_ms();
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  XSync(display, False);
  printf("%.3f\n", at);
  XCloseDisplay(display);
  return 0;
}
