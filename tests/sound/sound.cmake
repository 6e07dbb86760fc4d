# The sound tests that paint into a memory ring run in a program of their
# own, in which the platform's sound output, the engine clock and the
# client's connection state are fakes (sound_fakes.cpp). test_sound keeps
# the tests of the real SDL output.
get_target_property(_sound_srcs test_sound SOURCES)
list(FILTER _sound_srcs EXCLUDE REGEX "/snd_[^/]*_test\\.cpp$")
set_property(TARGET test_sound PROPERTY SOURCES ${_sound_srcs})
file(GLOB _ring_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/snd_*_test.cpp)
kest_test(test_sound_ring SOURCES ${_ring_srcs} ${CMAKE_CURRENT_LIST_DIR}/sound_fakes.cpp)
foreach(sym
    _Z11SNDDMA_Openv
    _Z12SNDDMA_Closev
    _Z19SNDDMA_PlayPositionv
    _Z20SNDDMA_BeginPaintingv
    _Z18SNDDMA_EndPaintingv
    _Z15Sys_ElapsedMsecv)
  target_link_options(test_sound_ring PRIVATE "LINKER:--wrap=${sym}")
endforeach()
