# Network tests of the server: an in-process dedicated server on the sample
# game module, with test clients and requesters on real UDP over 127.0.0.1.
# The platform's datagram send is wrapped (tests/server/net_wrap.cpp) so that
# each test client sends from its own socket and nothing leaves 127.0.0.1.
get_target_property(_sv_srcs test_server SOURCES)
list(FILTER _sv_srcs EXCLUDE REGEX "/net_[^/]*_test\\.cpp$")
set_property(TARGET test_server PROPERTY SOURCES ${_sv_srcs})
file(GLOB _net_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/net_*_test.cpp)
if(_net_srcs)
  kest_test(test_server_net SOURCES ${_net_srcs} ${CMAKE_CURRENT_LIST_DIR}/net_wrap.cpp)
  target_link_options(test_server_net PRIVATE "LINKER:--wrap=Sys_SendPacket")
  if(TARGET sample_game AND TARGET sample_map)
    add_dependencies(test_server_net sample_game sample_map)
  endif()
endif()
