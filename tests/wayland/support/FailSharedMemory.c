/* Preloaded into the program under test (LD_PRELOAD): memfd_create fails with
 * ENOMEM, as when shared memory runs out. RUPOMO_FAIL_MEMFD says which calls:
 * "first" (the saver's first buffer is the desktop's capture) or "all". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

static int calls;

int memfd_create(const char* name, unsigned int flags) {
  typedef int (*MemfdFunction)(const char*, unsigned int);
  const char* mode = getenv("RUPOMO_FAIL_MEMFD");
  ++calls;
  if (mode != NULL && (strcmp(mode, "all") == 0 || (strcmp(mode, "first") == 0 && calls == 1))) {
    errno = ENOMEM;
    return -1;
  }
  /* dlsym's object pointer, copied into the function pointer it is. */
  MemfdFunction next;
  void* found = dlsym(RTLD_NEXT, "memfd_create");
  memcpy(&next, &found, sizeof next);
  return next(name, flags);
}
