/* A computer-based training hook that WineTestHelper ("refuse-windows")
 * sets for every process of the desktop: the system then refuses to make
 * the saver's window, with ERROR_NOT_ENOUGH_MEMORY as the reason, as a
 * system short of memory would. The hook runs inside the program, which
 * loads this library for it. */
#include <windows.h>

__declspec(dllexport) LRESULT CALLBACK RefuseSaverWindows(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW* create = ((const CBT_CREATEWNDW*)lParam)->lpcs;
    if (!IS_INTRESOURCE(create->lpszClass) && lstrcmpW(create->lpszClass, L"RupomoSaverScreen") == 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 1;
    }
  }
  return CallNextHookEx(NULL, code, wParam, lParam);
}
