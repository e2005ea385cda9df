# Installs the build BUILD_DIR into the folder PREFIX (emptied first) and
# checks that both programs land in bin/ and tell VERSION, and that their
# manual pages land in share/man/man1/ as they stand in SOURCE_DIR/man/,
# naming the same version.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${log}")
endif()

foreach(program linkphase blockphase)
  set(binary "${PREFIX}/bin/${program}")
  if(NOT EXISTS "${binary}")
    message(FATAL_ERROR "not installed: bin/${program}")
  endif()
  execute_process(COMMAND "${binary}" --version
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "${program} ${VERSION}\n" place)
  if(NOT status EQUAL 0 OR NOT place EQUAL 0)
    message(FATAL_ERROR "bin/${program} --version gave status ${status}: ${out}${err}")
  endif()

  set(page "${PREFIX}/share/man/man1/${program}.1")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "not installed: share/man/man1/${program}.1")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${page}"
    "${SOURCE_DIR}/man/${program}.1" RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "share/man/man1/${program}.1 differs from man/${program}.1")
  endif()
  file(STRINGS "${page}" title REGEX "^\\.TH ")
  string(FIND "${title}" "\"${program} ${VERSION}\"" place)
  if(place EQUAL -1)
    message(FATAL_ERROR "man/${program}.1 does not name version ${VERSION}: ${title}")
  endif()
endforeach()

file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected bin/blockphase bin/linkphase share/man/man1/blockphase.1 share/man/man1/linkphase.1)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files: ${installed}; expected: ${expected}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
