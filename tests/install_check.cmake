# Installs the build into PREFIX and checks what lands there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(installed bin/verbascii share/man/man1/verbascii.1.gz
                  share/bash-completion/completions/verbascii
                  share/doc/verbascii/copyright
                  share/doc/verbascii/changelog.gz)
  if(NOT EXISTS ${PREFIX}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
find_program(MAN man)
if(MAN)
  execute_process(COMMAND ${MAN} -l ${PREFIX}/share/man/man1/verbascii.1.gz
                  RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE complaints)
  if(NOT status EQUAL 0 OR NOT page MATCHES "EXIT STATUS" OR complaints MATCHES "warning")
    message(FATAL_ERROR "man -l does not render the page: ${status} ${complaints}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
