# Installs spibridge from BUILD_DIR into a fresh prefix, builds the example client against it
# with find_package(spibridge) and runs it on the stand-in's default bridge.
foreach(var BUILD_DIR EXAMPLE_DIR WORK_DIR GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
# What a client installs: the library, its development files and, in a stand-in build, the
# stand-in.
foreach(component libspibridge1 libspibridge-dev ch347sim)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component ${component})
endforeach()

# Only the public header, the generated export header, the package and the libraries.
file(GLOB_RECURSE headers RELATIVE ${prefix} ${prefix}/include/*)
list(SORT headers)
if(NOT headers STREQUAL "include/spibridge/spiapi.h;include/spibridge/spibridge_export.h")
  message(FATAL_ERROR "unexpected installed headers: ${headers}")
endif()
file(GLOB_RECURSE config ${prefix}/*/spibridgeConfig.cmake)
file(GLOB_RECURSE pc ${prefix}/*/spibridge.pc)
if(NOT config OR NOT pc)
  message(FATAL_ERROR "package files missing: '${config}' '${pc}'")
endif()

# The pkg-config file points into wherever the package was installed.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  get_filename_component(pc_dir ${pc} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run(${PKG_CONFIG} --cflags --libs spibridge)
  string(STRIP "${run_output}" flags)
  if(NOT flags MATCHES "^-I[^ ]+/include -L[^ ]+ -lspibridge$")
    message(FATAL_ERROR "unexpected pkg-config flags: ${flags}")
  endif()
  string(REGEX REPLACE "^-I([^ ]+) .*" "\\1" include_dir "${flags}")
  if(NOT EXISTS ${include_dir}/spibridge/spiapi.h)
    message(FATAL_ERROR "pkg-config include directory has no spibridge/spiapi.h: ${flags}")
  endif()
endif()

run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

file(MAKE_DIRECTORY ${WORK_DIR}/run)
execute_process(COMMAND ${WORK_DIR}/build/spibridge_client
  WORKING_DIRECTORY ${WORK_DIR}/run
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "client output:\n${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "client failed (${rc})")
endif()
set(expected "^1 bridge\\(s\\)\n0# KR508 USB bridge \\(simulated\\) \\(KR508 stand-in, SIM-0\\)\ntable sent to bridge 0\n$")
if(NOT out MATCHES "${expected}")
  message(FATAL_ERROR "unexpected client output")
endif()
file(GLOB left ${WORK_DIR}/run/*)
if(left)
  message(FATAL_ERROR "the client left files behind: ${left}")
endif()
