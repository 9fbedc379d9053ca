# Cross-compiling the monitor for 64-bit Windows with Debian's MinGW-w64
# (the -posix compilers: GCC with POSIX threads, so std::thread works).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DHVI_QT_MINGW=/path/to/qt6-mingw -DHVI_WITH_METRICS=OFF
#
# HVI_QT_MINGW (a cache setting, or the environment variable of that name) is
# the folder of Qt built for MinGW; scripts/build-windows.sh finds or builds
# one. Qt's host tools (moc, rcc, uic) are Debian's own of the same version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HVI_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HVI_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HVI_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HVI_MINGW_TRIPLET}-windres)

if(NOT HVI_QT_MINGW AND DEFINED ENV{HVI_QT_MINGW})
    set(HVI_QT_MINGW "$ENV{HVI_QT_MINGW}")
endif()
set(HVI_QT_MINGW "${HVI_QT_MINGW}" CACHE PATH "Qt built for MinGW-w64 (the folder holding bin/, lib/, plugins/)")
# try_compile projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HVI_QT_MINGW)

# Appended, not set: a Qt prefix given on the command line stays in.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${HVI_MINGW_TRIPLET})
if(HVI_QT_MINGW)
    list(APPEND CMAKE_FIND_ROOT_PATH ${HVI_QT_MINGW})
    list(APPEND CMAKE_PREFIX_PATH ${HVI_QT_MINGW})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's Qt tools of the same version run on the build machine.
if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "Qt's host tools")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE host_multiarch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT host_multiarch)
        set(host_multiarch x86_64-linux-gnu)
    endif()
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${host_multiarch}/cmake CACHE PATH "CMake packages of Qt's host tools")
endif()
