#include <windows.h>

// Windows looks for a DLL that a program imports in the program's own folder
// first, unless it is one of the system's known DLLs, so a file of that name
// put beside tarvelo.exe (in a download folder, say) would run at start. The
// program therefore imports every other DLL delay-loaded (the build links it
// so: executable_windows.cmake), and before anything can call into one of
// them, DLLs are looked for in the system folder alone.
namespace {

// What a system DLL loads by name later, beyond the program's own imports,
// where the search order it uses may start in the program's folder: Wine's
// uxtheme delay-loads msimg32 so, whatever the program asked for. Loaded
// from the system folder first, it is the one every later load finds.
constexpr const wchar_t* kLoadedLaterBySystemDlls[] = {L"msimg32.dll"};

__attribute__((constructor(101))) void SearchTheSystemFolderOnly() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  for (const wchar_t* dll : kLoadedLaterBySystemDlls)
    LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace
