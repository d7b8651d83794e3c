# The sources of the platform layer that every host shares; each program adds its host's.
set(platform_sources ${CMAKE_CURRENT_LIST_DIR}/console.cc ${CMAKE_CURRENT_LIST_DIR}/text_stream.cc)
