# Readies the folder of the Windows files, FOLDER, for the zip and the
# installer, so that the same sources give the same bytes on any machine:
# every text file (licences, notes: all of the folder but its .exe files)
# gets Windows' CR LF line ends, once however often it runs; every file and
# folder gets the same permissions, whatever the umask, and the time
# EPOCH (seconds since 1970). Beside the folder it writes FOLDER.install.nsh
# and FOLDER.uninstall.nsh, the installer's lines that put each file in place
# and take each away again, in a fixed order.
#   cmake -DFOLDER=<folder> -DEPOCH=<seconds> -P stage.cmake
file(GLOB_RECURSE texts LIST_DIRECTORIES false "${FOLDER}/*")
list(FILTER texts EXCLUDE REGEX "\\.exe$")
foreach(text IN LISTS texts)
  file(READ "${text}" content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE "${text}" "${content}")
endforeach()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${FOLDER}" "${FOLDER}/*")
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${FOLDER}" "${FOLDER}/*")
set(folders ${entries})
list(REMOVE_ITEM folders ${files})
list(SORT files)
list(SORT folders)

foreach(name IN LISTS files)
  file(CHMOD "${FOLDER}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
foreach(name IN LISTS folders ITEMS .)
  file(CHMOD "${FOLDER}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                             WORLD_READ WORLD_EXECUTE)
endforeach()
execute_process(COMMAND touch -h -d "@${EPOCH}" "${FOLDER}" ${entries} WORKING_DIRECTORY "${FOLDER}"
                COMMAND_ERROR_IS_FATAL ANY)

# Each folder, then the files directly in it; taken away files first, then
# the folders, deepest first, each only where it is empty.
set(install "")
set(uninstall "")
foreach(folder IN ITEMS . LISTS folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  if(folder STREQUAL ".")
    string(APPEND install "SetOutPath \"$INSTDIR\"\n")
  else()
    string(APPEND install "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
  endif()
  foreach(name IN LISTS files)
    get_filename_component(parent "${name}" DIRECTORY)
    if(parent STREQUAL "")
      set(parent .)
    endif()
    if(parent STREQUAL folder)
      string(APPEND install "File \"${FOLDER}/${name}\"\n")
    endif()
  endforeach()
endforeach()
foreach(name IN LISTS files)
  string(REPLACE "/" "\\" windows_name "${name}")
  string(APPEND uninstall "Delete \"$INSTDIR\\${windows_name}\"\n")
endforeach()
list(REVERSE folders)
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(APPEND uninstall "RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()
file(WRITE "${FOLDER}.install.nsh" "${install}")
file(WRITE "${FOLDER}.uninstall.nsh" "${uninstall}")
