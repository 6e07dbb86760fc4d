# The shader script language and text store, the waveforms and noise, the
# deforms and generators, and the sky: one program per file, since the
# renderer fixtures are included once per program.
file(GLOB _shader_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/shader_*.cpp)
list(FILTER _shader_sources EXCLUDE REGEX "_test\\.cpp$")
foreach(_src ${_shader_sources})
  get_filename_component(_name ${_src} NAME_WE)
  kest_test(test_renderer_${_name} SOURCES ${_src} LIBS renderer core platform)
endforeach()
