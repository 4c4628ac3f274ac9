# Compiles through ccache when the machine has it: a repeat run of the test command builds its
# unchanged trees from the cache. -DKR508_CCACHE=OFF compiles without it; a launcher given
# with -DCMAKE_<LANG>_COMPILER_LAUNCHER is kept.
option(KR508_CCACHE "Compile through ccache when it is installed" ON)
if(KR508_CCACHE)
  find_program(KR508_CCACHE_PROGRAM ccache)
  if(KR508_CCACHE_PROGRAM)
    foreach(lang C CXX)
      if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
        set(CMAKE_${lang}_COMPILER_LAUNCHER ${KR508_CCACHE_PROGRAM})
      endif()
    endforeach()
  endif()
endif()
