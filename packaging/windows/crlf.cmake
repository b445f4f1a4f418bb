# Gives every text file under FOLDER (licences, notes: all of the folder but
# its .exe files) Windows' CR LF line ends, once however often it runs.
#   cmake -DFOLDER=<folder> -P crlf.cmake
file(GLOB_RECURSE texts LIST_DIRECTORIES false "${FOLDER}/*")
list(FILTER texts EXCLUDE REGEX "\\.exe$")
foreach(text IN LISTS texts)
  file(READ "${text}" content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE "${text}" "${content}")
endforeach()
