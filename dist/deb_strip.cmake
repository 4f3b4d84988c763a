# Run by CPack on the staged files, after its strip: the .comment section (the compiler's
# name) goes from every ELF file, as Debian's dh_strip takes it out.
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(file ${staged})
  file(READ ${file} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46" AND NOT IS_SYMLINK ${file})
    execute_process(COMMAND ${CPACK_OBJCOPY} --remove-section=.comment ${file}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "objcopy cannot take .comment out of ${file}")
    endif()
  endif()
endforeach()
