# 32-bit x86 Linux build: record sizes, the module convention (pointers as
# 32-bit ints) and the bytecode compiler's code all assume i386.
set(KEST_ARCH_FLAGS "-m32 -msse2 -mfpmath=sse -fwrapv -fno-strict-aliasing")
set(CMAKE_C_FLAGS_INIT "${KEST_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KEST_ARCH_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
list(APPEND CMAKE_PREFIX_PATH /usr/lib/i386-linux-gnu/cmake)
