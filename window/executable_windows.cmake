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
target_link_options(tarvelo PRIVATE -static -s)
# Signed with Authenticode where a certificate and its key are given
# (tools/sign-windows says how).
if(TARVELO_WINDOWS_SIGN_CERT)
  add_custom_command(TARGET tarvelo POST_BUILD COMMAND ${TARVELO_WINDOWS_SIGN} $<TARGET_FILE:tarvelo> VERBATIM)
endif()

find_file(TARVELO_QTBASE_RU qtbase_ru.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
get_filename_component(translations ${TARVELO_QTBASE_RU} DIRECTORY)
qt_add_resources(tarvelo_window translations PREFIX /translations BASE ${translations} FILES ${TARVELO_QTBASE_RU}
                 OPTIONS -no-compress)
