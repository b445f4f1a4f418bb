# The Windows build's tests, run under Wine: the engine's tests that hold on
# every platform and the Windows report writer's own, the window's captions
# against their boxes, the real program and its installer.
set(INSTALL_GTEST OFF)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

add_executable(engine_tests ${engine_test_sources} engine/report_file_windows_test.cpp)
target_link_libraries(engine_tests PRIVATE chart tarvelo_warnings GTest::gtest_main)
target_link_options(engine_tests PRIVATE -static)
# Wine sees the build machine's files on its drive Z:.
target_compile_definitions(engine_tests PRIVATE TARVELO_FIXTURES="Z:${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
                                               _POSIX_THREAD_SAFE_FUNCTIONS)
add_test(NAME engine_tests COMMAND engine_tests)
set_tests_properties(engine_tests PROPERTIES TIMEOUT 600)
# GCC 12 warns falsely of overlapping copies in std::string at -O3 (GCC bug 105329).
target_compile_options(engine_tests PRIVATE -Wno-restrict)

set(wine_tests ${CMAKE_CURRENT_SOURCE_DIR}/wine)
# Runs of the writer in processes of their own, beside a program that holds
# its hidden files as scanners do; half of them killed.
add_executable(holder_tests wine/holder_test.cpp engine/support.cpp)
target_link_libraries(holder_tests PRIVATE chart tarvelo_warnings GTest::gtest)
target_link_options(holder_tests PRIVATE -static)
target_compile_options(holder_tests PRIVATE -Wno-restrict)
add_test(NAME windows_holder COMMAND holder_tests)
set_tests_properties(windows_holder PROPERTIES TIMEOUT 600 ENVIRONMENT "TARVELO_WINE_DIR=${CMAKE_BINARY_DIR}/wine-engine")
# The window's captions against their boxes, with Windows' own font engine.
add_executable(texts_fit_test window/texts_fit_test.cpp)
target_link_libraries(texts_fit_test PRIVATE tarvelo_window Qt6::Test tarvelo_warnings)
target_link_options(texts_fit_test PRIVATE -static)
add_test(NAME windows_texts_fit COMMAND ${wine_tests}/window_test.sh $<TARGET_FILE:texts_fit_test>)
set_tests_properties(windows_texts_fit PROPERTIES TIMEOUT 300)
# Windows' own view of a window, for the tests that measure it.
add_executable(window_probe wine/window_probe.cpp)
target_link_libraries(window_probe PRIVATE tarvelo_warnings dwmapi)
target_link_options(window_probe PRIVATE -static -municode)
foreach(screen 1280x800 1280x1024)
  add_test(NAME windows_frame_${screen}
           COMMAND ${wine_tests}/frame_test.sh $<TARGET_FILE:tarvelo> $<TARGET_FILE:window_probe> ${screen})
  set_tests_properties(windows_frame_${screen} PROPERTIES TIMEOUT 300)
endforeach()
add_test(NAME windows_executable
         COMMAND ${wine_tests}/executable_test.sh $<TARGET_FILE:tarvelo> ${PROJECT_VERSION}
                 ${CMAKE_BINARY_DIR}/tarvelo-${PROJECT_VERSION}-windows-x64.zip
                 ${CMAKE_BINARY_DIR}/tarvelo-${PROJECT_VERSION}-setup.exe ${CMAKE_BINARY_DIR}/SHA256SUMS)
add_test(NAME windows_installer
         COMMAND python3 ${wine_tests}/installer_test.py ${CMAKE_BINARY_DIR}/tarvelo-${PROJECT_VERSION}-setup.exe
                 $<TARGET_FILE:tarvelo> $<TARGET_FILE:window_probe> ${PROJECT_SOURCE_DIR}/packaging/windows/tarvelo.nsi
                 ${CMAKE_BINARY_DIR}/packaging/windows/tarvelo-${PROJECT_VERSION}-windows-x64 ${TARVELO_ICO})
# Stand-ins for the DLLs Windows would look for beside the program, and a
# control program that takes its version.dll from beside it.
set(stand_ins ${CMAKE_CURRENT_BINARY_DIR}/stand-ins)
set(stand_in_targets)
foreach(dll IN LISTS TARVELO_NOT_KNOWN_DLLS)
  add_library(stand_in_${dll} SHARED wine/planted_dll.cpp)
  set_target_properties(stand_in_${dll} PROPERTIES PREFIX "" OUTPUT_NAME ${dll} RUNTIME_OUTPUT_DIRECTORY ${stand_ins})
  target_link_options(stand_in_${dll} PRIVATE -static)
endforeach()
add_executable(planted_control wine/planted_control.cpp)
target_link_libraries(planted_control PRIVATE wtsapi32)
target_link_options(planted_control PRIVATE -static -municode)
add_test(NAME windows_dll_planting
         COMMAND python3 ${wine_tests}/dll_planting_test.py $<TARGET_FILE:tarvelo> $<TARGET_FILE:planted_control>
                 ${stand_ins} ${TARVELO_NOT_KNOWN_DLLS})
set_tests_properties(windows_dll_planting PROPERTIES TIMEOUT 300)
# A second build elsewhere, later and under another umask, that must give the
# same bytes.
add_test(NAME windows_reproducible COMMAND ${wine_tests}/reproducible_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(windows_reproducible PROPERTIES TIMEOUT 1200)
# A second build, signed with a throwaway certificate.
add_test(NAME windows_signing COMMAND ${wine_tests}/signing_test.sh ${CMAKE_BINARY_DIR}/signed $<TARGET_FILE:tarvelo>)
set_tests_properties(windows_signing PROPERTIES TIMEOUT 1200)
# The engine's tests run under Wine in a folder of the build's, with a drive
# of their own for the test that needs a drive's root (tools/wine-run).
set_tests_properties(engine_tests PROPERTIES
  ENVIRONMENT "TARVELO_WINE_DIR=${CMAKE_BINARY_DIR}/wine-engine;TARVELO_WINE_DRIVE=t")
set_tests_properties(windows_installer PROPERTIES TIMEOUT 300)
# The program against the Linux build's own reports, where one is given.
set(TARVELO_LINUX_RUN_ONCE "" CACHE FILEPATH "The Linux build's tarvelo_run_once, for the Windows program's test")
if(TARVELO_LINUX_RUN_ONCE)
  add_test(NAME windows_program COMMAND python3 ${wine_tests}/program_test.py $<TARGET_FILE:tarvelo> ${TARVELO_LINUX_RUN_ONCE})
  set_tests_properties(windows_program PROPERTIES TIMEOUT 600)
else()
  # Only make test-windows runs the tests, and gives it.
  message(STATUS "No TARVELO_LINUX_RUN_ONCE: the Windows program's test against the Linux reports is not set up")
endif()
# Nothing of Wine's is left in the temporary folder once the tests are done.
set(wine_leftovers ${CMAKE_BINARY_DIR}/wine-leftovers-before.txt)
add_test(NAME windows_leftovers_before COMMAND ${wine_tests}/leftovers_test.sh before ${wine_leftovers})
add_test(NAME windows_leftovers COMMAND ${wine_tests}/leftovers_test.sh after ${wine_leftovers})
set_tests_properties(windows_leftovers_before PROPERTIES FIXTURES_SETUP wine_leftovers)
set_tests_properties(windows_leftovers PROPERTIES FIXTURES_CLEANUP wine_leftovers)
get_property(wine_test_names DIRECTORY PROPERTY TESTS)
list(REMOVE_ITEM wine_test_names windows_leftovers_before windows_leftovers)
set_tests_properties(${wine_test_names} PROPERTIES FIXTURES_REQUIRED wine_leftovers)
