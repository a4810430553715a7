# Copies the README's sections about the programs' output streams (the protocol a host
# application speaks) into one Markdown file for the package's documentation.
#   cmake -DREADME=<README.md> -DOUT=<protocol.md> -P extract_sections.cmake
# A section starts at a "## <title>" line whose title is one of the programs and runs to
# the next "## " line.
set(sections "tovik-audio-tap" "tovik-window-tap" "tovik-inspect" "tovik-record")
file(STRINGS "${README}" lines ENCODING UTF-8)
set(text "# tovik capture helpers: programs and output streams\n\nFrom the project's README.\n\n")
set(inside FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^## (.*)$")
    list(FIND sections "${CMAKE_MATCH_1}" found)
    if(found GREATER -1)
      set(inside TRUE)
    else()
      set(inside FALSE)
    endif()
  endif()
  if(inside)
    string(APPEND text "${line}\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
