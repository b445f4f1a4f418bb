# The Windows program: one statically linked, stripped GUI executable with
# the icon, version information and manifest, and Qt's Russian texts inside,
# since a static program has no folder of translations beside it.
find_program(ICOTOOL icotool REQUIRED)
set(TARVELO_ICO ${CMAKE_CURRENT_BINARY_DIR}/tarvelo.ico)
# The small sizes as bitmaps, the 256-pixel one as PNG, as Windows' own icons
# keep it (a bitmap of that size is 270 KB).
set(ico_pngs ${TARVELO_ICON_PNGS})
list(FILTER ico_pngs INCLUDE REGEX "/(16|32|48)/")
set(ico_png256 ${TARVELO_ICON_PNGS})
list(FILTER ico_png256 INCLUDE REGEX "/256/")
set(TARVELO_ICO ${TARVELO_ICO} PARENT_SCOPE)
add_custom_command(OUTPUT ${TARVELO_ICO} COMMAND ${ICOTOOL} -c -o ${TARVELO_ICO} ${ico_pngs} --raw=${ico_png256}
                   DEPENDS ${ico_pngs} ${ico_png256} VERBATIM)

set(TARVELO_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/tarvelo.manifest)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tarvelo.manifest.in ${TARVELO_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tarvelo.rc.in ${CMAKE_CURRENT_BINARY_DIR}/tarvelo.rc @ONLY)
target_sources(tarvelo PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/tarvelo.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/tarvelo.rc PROPERTIES OBJECT_DEPENDS
                            "${TARVELO_ICO};${TARVELO_MANIFEST}")
set_target_properties(tarvelo PROPERTIES WIN32_EXECUTABLE TRUE)
# No build time in the PE header: the same sources link to the same bytes.
target_link_options(tarvelo PRIVATE -static -s -Wl,--no-insert-timestamp)

# The DLLs the program imports that are not among Windows' known DLLs, which
# Windows would look for in the program's own folder first; and two known
# ones, comdlg32 and shell32, which would load the common controls at start,
# and those uxtheme by the program's search order. Each is linked through a
# delay-load import library of the same name, found before MinGW-w64's own,
# and loaded from the system folder alone at its first call.
set(TARVELO_NOT_KNOWN_DLLS authz d3d11 d3d12 d3d9 dwmapi dwrite dxgi mpr netapi32 userenv uxtheme version winmm
                           wtsapi32)
set(TARVELO_NOT_KNOWN_DLLS ${TARVELO_NOT_KNOWN_DLLS} PARENT_SCOPE)
set(TARVELO_DELAY_LOADED ${TARVELO_NOT_KNOWN_DLLS} comdlg32 shell32)
set(delay_libraries ${CMAKE_CURRENT_BINARY_DIR}/delay-load)
set(delay_outputs)
find_program(TARVELO_DLLTOOL ${TARVELO_MINGW_TRIPLET}-dlltool REQUIRED)
find_program(TARVELO_NM ${TARVELO_MINGW_TRIPLET}-nm REQUIRED)
foreach(dll IN LISTS TARVELO_DELAY_LOADED)
  find_file(import_${dll} lib${dll}.a PATHS /usr/${TARVELO_MINGW_TRIPLET}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  set(output ${delay_libraries}/lib${dll}.a)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${delay_libraries}
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/windows/delay-import-library ${TARVELO_DLLTOOL} ${TARVELO_NM}
            ${import_${dll}} ${output}
    DEPENDS ${import_${dll}} ${PROJECT_SOURCE_DIR}/packaging/windows/delay-import-library
    VERBATIM)
  list(APPEND delay_outputs ${output})
endforeach()
add_custom_target(delay_load_libraries DEPENDS ${delay_outputs})
add_dependencies(tarvelo delay_load_libraries)
set_property(TARGET tarvelo APPEND PROPERTY LINK_DEPENDS ${delay_outputs})
# Named from the build folder, where the link runs: the linker orders the
# import tables' pieces by their files' names, which must not depend on
# where the build folder is.
file(RELATIVE_PATH delay_libraries_here ${CMAKE_BINARY_DIR} ${delay_libraries})
target_link_options(tarvelo PRIVATE -L${delay_libraries_here})
target_sources(tarvelo PRIVATE dll_search_windows.cpp)
# Delay-loading needs a writable import section, which GNU ld 2.44 no longer
# makes.
find_program(TARVELO_PERL perl REQUIRED)
add_custom_command(TARGET tarvelo POST_BUILD
                   COMMAND ${TARVELO_PERL} ${PROJECT_SOURCE_DIR}/packaging/windows/writable-import-table
                           $<TARGET_FILE:tarvelo>
                   VERBATIM)
target_link_libraries(tarvelo PRIVATE delayimp)
# Signed with Authenticode where a certificate and its key are given
# (tools/sign-windows says how).
if(TARVELO_WINDOWS_SIGN_CERT)
  add_custom_command(TARGET tarvelo POST_BUILD COMMAND ${TARVELO_WINDOWS_SIGN} $<TARGET_FILE:tarvelo> VERBATIM)
endif()

find_file(TARVELO_QTBASE_RU qtbase_ru.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
get_filename_component(translations ${TARVELO_QTBASE_RU} DIRECTORY)
qt_add_resources(tarvelo_window translations PREFIX /translations BASE ${translations} FILES ${TARVELO_QTBASE_RU}
                 OPTIONS -no-compress ${TARVELO_RCC_OPTIONS})
