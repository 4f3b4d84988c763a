# Turns the looks' shader sources into a C++ header of string constants, so that the program
# compiles the very text kept here.
#   cmake -DSOURCES="a.glsl;b.frag" -DHEADER=out.h -P embed.cmake
set(header "// Made from host/look/gl by embed.cmake.\n#pragma once\n\nnamespace host::glsl {\n\n")
foreach(source ${SOURCES})
  get_filename_component(file ${source} NAME)
  string(REGEX REPLACE "[.]glsl$" "" name ${file})
  string(MAKE_C_IDENTIFIER ${name} name)
  file(READ ${source} text)
  # crt_planes.frag is kCrtPlanesFrag.
  string(REPLACE "_" ";" words ${name})
  set(camel "")
  foreach(word ${words})
    string(SUBSTRING ${word} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${word} 1 -1 rest)
    string(APPEND camel ${first}${rest})
  endforeach()
  string(APPEND header "inline constexpr char k${camel}[] = R\"glsl(${text})glsl\";\n\n")
endforeach()
string(APPEND header "}  // namespace host::glsl\n")
file(WRITE ${HEADER}.tmp "${header}")
file(COPY_FILE ${HEADER}.tmp ${HEADER} ONLY_IF_DIFFERENT)
file(REMOVE ${HEADER}.tmp)
