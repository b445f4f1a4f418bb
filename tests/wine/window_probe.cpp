// Reads a top-level window as Windows itself reports it, for the tests run
// under Wine: its outer rectangle, its frame and client area, or the texts of
// its controls (a message box's message).
//   window_probe geometry TITLE   window L T R B / frame L T R B|none / client L T R B / work L T R B / dpi N
//   window_probe texts TITLE      each control's text, a line each
// TITLE is the start of the window's title (an installer's pages add a blank
// to it). Exits 1 where no visible window has such a title.
#include <dwmapi.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

void Print(const char* name, const RECT& rect) {
  std::printf("%s %ld %ld %ld %ld\n", name, rect.left, rect.top, rect.right, rect.bottom);
}

struct Search {
  const wchar_t* title;
  HWND found = nullptr;
};

// The visible top-level window whose title starts so: a program may hold
// hidden ones of the same name (a message box made ahead of time).
BOOL CALLBACK MatchVisible(HWND window, LPARAM search) {
  auto* wanted = reinterpret_cast<Search*>(search);
  wchar_t title[512] = {};
  GetWindowTextW(window, title, 512);
  if (!IsWindowVisible(window) || !std::wstring_view(title).starts_with(wanted->title)) return TRUE;
  wanted->found = window;
  return FALSE;
}

BOOL CALLBACK PrintText(HWND control, LPARAM) {
  wchar_t text[4096] = {};
  if (GetWindowTextW(control, text, 4096) > 0) std::printf("%s\n", Utf8(text).c_str());
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Coordinates as they are on the screen, not scaled for a program unaware
  // of the screen's density.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (argc != 3) return 2;
  const std::wstring what = argv[1];
  Search search{argv[2]};
  EnumWindows(MatchVisible, reinterpret_cast<LPARAM>(&search));
  HWND window = search.found;
  if (window == nullptr) return 1;
  if (what == L"texts") {
    EnumChildWindows(window, PrintText, 0);
    return 0;
  }
  RECT outer = {};
  GetWindowRect(window, &outer);
  Print("window", outer);
  RECT frame = {};
  if (DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame) == S_OK) {
    Print("frame", frame);
  } else {
    std::printf("frame none\n");
  }
  RECT client = {};
  GetClientRect(window, &client);
  POINT topLeft = {client.left, client.top};
  POINT bottomRight = {client.right, client.bottom};
  ClientToScreen(window, &topLeft);
  ClientToScreen(window, &bottomRight);
  Print("client", RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y});
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  Print("work", monitor.rcWork);
  std::printf("dpi %u\n", GetDpiForWindow(window));
  return 0;
}
