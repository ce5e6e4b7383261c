/* Preloaded into the program under test (LD_PRELOAD): the display answers as
 * a server with DPMS would, for a monitor whose state is the first word of
 * the file named by RUPOMO_DPMS_FILE: "on", "standby", "suspend" or "off"
 * with DPMS enabled, "disabled" for a lit monitor with DPMS turned off. No
 * X server that runs without a graphics card offers DPMS (Xvfb, Xephyr,
 * Xwayland, Xorg's dummy driver, TigerVNC's Xvnc). Each answer still costs a
 * round trip to the real server, as the real request does. */
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

Bool DPMSQueryExtension(Display* display, int* eventBase, int* errorBase) {
  (void)display;
  *eventBase = 0;
  *errorBase = 0;
  return True;
}

Status DPMSInfo(Display* display, CARD16* level, BOOL* enabled) {
  char word[16] = "on";
  const char* path = getenv("RUPOMO_DPMS_FILE");
  FILE* file = path != NULL ? fopen(path, "r") : NULL;
  if (file != NULL) {
    if (fscanf(file, "%15s", word) != 1) strcpy(word, "on");
    fclose(file);
  }
  XSync(display, False);
  *enabled = strcmp(word, "disabled") != 0;
  *level = strcmp(word, "standby") == 0 ? DPMSModeStandby
           : strcmp(word, "suspend") == 0 ? DPMSModeSuspend
           : strcmp(word, "off") == 0     ? DPMSModeOff
                                          : DPMSModeOn;
  return 1;
}
