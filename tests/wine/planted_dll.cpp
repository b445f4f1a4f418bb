// A stand-in for a system DLL, planted beside a program as a drive-by
// download would plant one: once loaded, it leaves a file named after
// itself with ".ran" added, so that a test sees whether it ran.
#include <windows.h>

#include <string>

extern "C" {

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  const std::wstring ran = std::wstring(path, length) + L".ran";
  const HANDLE file = CreateFileW(ran.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}

// What the control program imports of wtsapi32.dll.
__declspec(dllexport) void WINAPI WTSFreeMemory(PVOID) {}
}
