# KR508_FAST_LINKER: link with LLVM's lld where it is installed. The test trees link some two
# hundred programs, and lld links one in about a quarter of the time ld.bfd takes. The packages
# and the run command keep the system's default linker, so a link order that only lld forgives
# still fails there.
option(KR508_FAST_LINKER "Link with lld where it is installed (the test trees)" OFF)
if(KR508_FAST_LINKER AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_program(KR508_LLD ld.lld)
  if(KR508_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "no ld.lld (Debian package lld): linking with the default linker")
  endif()
endif()
