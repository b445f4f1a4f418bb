// A program that imports wtsapi32.dll the ordinary way, so that Windows looks
// for it in the program's folder first, and makes a window, as every window
// program does, through user32.dll, a known DLL: the control that shows that
// a planted stand-in runs where nothing keeps it out, and which stand-ins
// Wine's own DLLs load for any window program.
#include <windows.h>
#include <wtsapi32.h>

int wmain() {
  WTSFreeMemory(nullptr);
  const HWND window = CreateWindowExW(0, L"STATIC", L"control", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return 1;
  // Shown and painted for a moment, as a window program's window is.
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  const ULONGLONG until = GetTickCount64() + 500;
  for (MSG message; GetTickCount64() < until;) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
  DestroyWindow(window);
  return 0;
}
