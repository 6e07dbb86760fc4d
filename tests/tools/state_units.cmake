# The server's and the client's shared state, and the client's drawing and
# key table, call no other unit of their subsystem, read from the objects:
# the state lies beneath its users, which are seen using it.
add_test(NAME StateUnits.TheServerStateCallsNoServerUnit
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/object_calls.py
                 ${PROJECT_SOURCE_DIR}/tools/call_circles.py ${PROJECT_BINARY_DIR}/CMakeFiles/server.dir
                 server/sv_state.cpp= USED:server/sv_state.cpp)
set(_low client/cl_state.cpp,client/cl_draw.cpp,client/cl_bindings.cpp)
add_test(NAME StateUnits.TheClientStateDrawingAndKeyTableCallNoClientUnitAbove
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/object_calls.py
                 ${PROJECT_SOURCE_DIR}/tools/call_circles.py ${PROJECT_BINARY_DIR}/CMakeFiles/client.dir
                 client/cl_state.cpp=${_low} client/cl_draw.cpp=${_low} client/cl_bindings.cpp=${_low}
                 USED:client/cl_state.cpp USED:client/cl_draw.cpp USED:client/cl_bindings.cpp)
# The file system's shared state lies beneath its three units, which call
# down in the order paks, lists, handles; the memory lies beneath the
# variables and the files, which hand it the zone's size and the count of
# file buffers out.
set(_fs core/fs_handles.cpp,core/fs_lists.cpp,core/fs_paks.cpp)
add_test(NAME StateUnits.TheFileSystemStateAndTheMemoryCallNoUnitAbove
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/object_calls.py
                 ${PROJECT_SOURCE_DIR}/tools/call_circles.py ${PROJECT_BINARY_DIR}/CMakeFiles/core.dir
                 core/fs_state.cpp!${_fs},core/hunk.cpp,core/print_outputs.cpp,core/startup.cpp,core/quit.cpp
                 core/fs_handles.cpp!core/fs_lists.cpp,core/fs_paks.cpp,core/startup.cpp
                 core/fs_lists.cpp!core/fs_paks.cpp,core/startup.cpp
                 core/memory.cpp!core/cvar.cpp,core/cmd.cpp,core/cbuf.cpp,core/startup.cpp,core/fs_state.cpp,${_fs}
                 core/hunk.cpp!core/fs_state.cpp,${_fs}
                 core/startup.cpp!core/quit.cpp,core/print_outputs.cpp,core/fs_state.cpp,${_fs}
                 USED:core/fs_state.cpp SEEN:core/fs_handles.cpp>core/fs_state.cpp
                 SEEN:core/startup.cpp>core/memory.cpp)
# The machinery both client modules' hosts share lies beneath them: it calls
# neither host, nor the screen, the loads or the frame above them.
set(_above client/cl_cgame.cpp,client/cl_ui.cpp,client/cl_screen.cpp,client/cl_keys.cpp,client/cl_net.cpp,client/cl_parse.cpp,client/cl_systems.cpp,client/cl_main.cpp)
add_test(NAME StateUnits.TheClientModuleHostCallsNeitherModuleHostNorAbove
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/object_calls.py
                 ${PROJECT_SOURCE_DIR}/tools/call_circles.py ${PROJECT_BINARY_DIR}/CMakeFiles/client.dir
                 client/cl_module_host.cpp!${_above}
                 SEEN:client/cl_cgame.cpp>client/cl_module_host.cpp SEEN:client/cl_ui.cpp>client/cl_module_host.cpp)
# The loads refresh the screen and reset the media through the hooks the
# client's frame sets (CL_RefreshScreen, CL_ResetMemoryForLoad), not by
# calling up into the screen or the media systems.
add_test(NAME StateUnits.TheLoadsReachTheScreenAndMediaOnlyThroughTheFrame
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/object_calls.py
                 ${PROJECT_SOURCE_DIR}/tools/call_circles.py ${PROJECT_BINARY_DIR}/CMakeFiles/client.dir
                 client/cl_keys.cpp!client/cl_screen.cpp client/cl_net.cpp!client/cl_screen.cpp
                 client/cl_cgame.cpp!client/cl_screen.cpp
                 client/cl_parse.cpp!client/cl_screen.cpp,client/cl_systems.cpp
                 SEEN:client/cl_keys.cpp>client/cl_state.cpp SEEN:client/cl_main.cpp>client/cl_screen.cpp)
