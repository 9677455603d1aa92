# Debian's libfec (libfec-dev), the reference the encoder's tests and benchmark
# compare with. When found: the imported target tvk_libfec, which also defines
# TVK_HAVE_LIBFEC=1 for whatever links it.
if(NOT TARGET tvk_libfec)
  find_path(TVK_FEC_INCLUDE_DIR fec.h)
  find_library(TVK_FEC_LIBRARY fec)
  # A lookup pointed at a path that is not there counts as not found.
  if(TVK_FEC_INCLUDE_DIR AND TVK_FEC_LIBRARY AND EXISTS "${TVK_FEC_LIBRARY}")
    add_library(tvk_libfec INTERFACE IMPORTED GLOBAL)
    target_include_directories(tvk_libfec INTERFACE ${TVK_FEC_INCLUDE_DIR})
    target_link_libraries(tvk_libfec INTERFACE ${TVK_FEC_LIBRARY})
    target_compile_definitions(tvk_libfec INTERFACE TVK_HAVE_LIBFEC=1)
  endif()
endif()
