# Renders the manual pages in SOURCE_DIR/man/ with man and with groff, as
# installed, and fails on any warning. Skipped when neither tool is there.
find_program(MAN_PROGRAM man)
find_program(GROFF_PROGRAM groff)
if(NOT MAN_PROGRAM AND NOT GROFF_PROGRAM)
  message("man_check: skipped, neither man nor groff is installed")
  return()
endif()

foreach(program linkphase blockphase)
  set(page "${SOURCE_DIR}/man/${program}.1")
  if(MAN_PROGRAM)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 MANPAGER=cat
      "${MAN_PROGRAM}" --warnings -l "${page}"
      RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "man -l ${program}.1 (status ${status}):\n${warnings}")
    endif()
    if(NOT text MATCHES "SYNOPSIS" OR NOT text MATCHES "${program} \\[")
      message(FATAL_ERROR "man -l ${program}.1 shows no synopsis of ${program}:\n${text}")
    endif()
  endif()
  if(GROFF_PROGRAM)
    execute_process(COMMAND "${GROFF_PROGRAM}" -man -ww -z "${page}"
      RESULT_VARIABLE status ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "groff -man -ww ${program}.1 (status ${status}):\n${warnings}")
    endif()
  endif()
endforeach()
