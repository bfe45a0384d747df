# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the POSIX-thread
# flavour (std::thread and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LUMAPORT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMAPORT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMAPORT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMAPORT_MINGW_PREFIX}-windres)
# Appended, so that roots given with -DCMAKE_FIND_ROOT_PATH (a Qt for Windows
# prefix) stay searchable. The toolchain file is read more than once (for each
# try_compile): add the compiler's root only once.
if(NOT "/usr/${LUMAPORT_MINGW_PREFIX}" IN_LIST CMAKE_FIND_ROOT_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH /usr/${LUMAPORT_MINGW_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
