# The server's and the client's shared state, and the client's drawing and
# key table, call no other unit of their subsystem, read from the objects.
add_test(NAME StateUnits.TheServerStateCallsNoServerUnit
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/state_units.py
                 ${PROJECT_SOURCE_DIR}/tools/call_circles.py ${PROJECT_BINARY_DIR}/CMakeFiles/server.dir
                 server/sv_state.cpp)
add_test(NAME StateUnits.TheClientStateDrawingAndKeyTableCallNoClientUnitAbove
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/state_units.py
                 ${PROJECT_SOURCE_DIR}/tools/call_circles.py ${PROJECT_BINARY_DIR}/CMakeFiles/client.dir
                 client/cl_state.cpp client/cl_draw.cpp client/cl_bindings.cpp)
