# Cross-compiling for Windows with Debian's MinGW-w64 (the posix thread model,
# so std::thread and std::mutex work). ORV_WIN_ARCH selects x86_64 (default)
# or i686; ORV_WIN_PREFIX is the folder holding the cross-built third-party
# libraries (scripts/build-windows.sh makes it).
set(CMAKE_SYSTEM_NAME Windows)
if(NOT ORV_WIN_ARCH)
  set(ORV_WIN_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${ORV_WIN_ARCH})
set(ORV_WIN_TRIPLET ${ORV_WIN_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${ORV_WIN_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORV_WIN_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORV_WIN_TRIPLET}-windres)
set(CMAKE_AR ${ORV_WIN_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORV_WIN_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${ORV_WIN_TRIPLET}-dlltool CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ORV_WIN_TRIPLET} ${ORV_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Sub-builds (try_compile) see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORV_WIN_ARCH ORV_WIN_PREFIX)

# Test programs run under Wine (ctest, and anything else that runs a built program).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
