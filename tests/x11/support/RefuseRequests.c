/* Preloaded into the program under test (LD_PRELOAD): the request named by
 * RUPOMO_REFUSE is sent in a form the server itself refuses, so the program
 * meets a real protocol error where that request could fail. Refused are
 * "XCreateWindow" of an override-redirect window, and "XCreateGC" for such a
 * window (Xlib makes GCs of its own, for the root window and for pixmaps). */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

static Window overrideRedirect = None;

static int Refused(const char* request) {
  const char* refused = getenv("RUPOMO_REFUSE");
  return refused != NULL && strcmp(refused, request) == 0;
}

typedef Window (*CreateWindowFunction)(Display*, Window, int, int, unsigned, unsigned, unsigned, int, unsigned,
                                       Visual*, unsigned long, XSetWindowAttributes*);
typedef GC (*CreateGcFunction)(Display*, Drawable, unsigned long, XGCValues*);

Window XCreateWindow(Display* display, Window parent, int x, int y, unsigned width, unsigned height,
                     unsigned borderWidth, int depth, unsigned windowClass, Visual* visual, unsigned long valueMask,
                     XSetWindowAttributes* attributes) {
  /* dlsym's object pointer, copied into the function pointer it is: ISO C
   * converts neither into the other. */
  CreateWindowFunction next;
  void* found = dlsym(RTLD_NEXT, "XCreateWindow");
  memcpy(&next, &found, sizeof next);
  const int marked = (valueMask & CWOverrideRedirect) != 0 && attributes->override_redirect;
  /* A window without width: BadValue. */
  if (marked && Refused("XCreateWindow")) width = 0;
  Window made = next(display, parent, x, y, width, height, borderWidth, depth, windowClass, visual, valueMask, attributes);
  if (marked) overrideRedirect = made;
  return made;
}

GC XCreateGC(Display* display, Drawable drawable, unsigned long valueMask, XGCValues* values) {
  CreateGcFunction next;
  void* found = dlsym(RTLD_NEXT, "XCreateGC");
  memcpy(&next, &found, sizeof next);
  /* A GC for no drawable: BadDrawable. */
  if (drawable == overrideRedirect && drawable != None && Refused("XCreateGC")) drawable = None;
  return next(display, drawable, valueMask, values);
}
