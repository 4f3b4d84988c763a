# Writes OUT, a source that defines SYMBOL (declared in HEADER) as the build id of MODULE: the
# payload of its GNU build-id note (namesz 4, type 3, "GNU\0"), found in the file's bytes.
file(READ ${MODULE} bytes HEX)
string(REGEX MATCH "04000000(..)00000003000000474e5500" note "${bytes}")
set(descsz ${CMAKE_MATCH_1})
string(FIND "${bytes}" "${note}" at)
if(NOT note OR at EQUAL -1 OR NOT at MATCHES "[02468]$")
  message(FATAL_ERROR "${MODULE} has no GNU build id")
endif()
math(EXPR length "0x${descsz} * 2")
math(EXPR at "${at} + 32")
string(SUBSTRING "${bytes}" ${at} ${length} id)
set(source "// Made by module_id.cmake from ${MODULE}.
#include \"${HEADER}\"

const char ${SYMBOL}[] = \"${id}\";
")
# Written only when it changes, so that the program is built again only then.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL source)
  file(WRITE ${OUT} "${source}")
endif()
