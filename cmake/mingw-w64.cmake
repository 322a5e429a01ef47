# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, so std::thread
# and std::mutex work).
#
#   deps=$(bash scripts/windows-deps | tail -1)
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DOVD_WIN_DEPS="$deps"
#
# OVD_WIN_DEPS (a CMake variable or an environment variable) is the prefix scripts/windows-deps
# installed the static Windows libraries into. Libraries, headers, CMake packages and pkg-config
# files are looked for there and in the mingw-w64 sysroot only, never in the Linux system folders.

# Static archives before import libraries (libz.a before libz.dll.a, libwinpthread.a before
# libwinpthread.dll.a) in find_library and in pkg-config's -l lookups. The Windows platform file
# sets the suffix order after the toolchain file has been read, so this file names itself as the
# rules override, which is read once more after the platform file; that reading sets only this.
if(CMAKE_C_COMPILER_LOADED OR CMAKE_CXX_COMPILER_LOADED OR CMAKE_RC_COMPILER_LOADED)
  set(CMAKE_FIND_LIBRARY_SUFFIXES ".a" ".dll.a" ".lib")
  return()
endif()
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_FILE}")

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OVD_MINGW_TRIPLE x86_64-w64-mingw32)
set(OVD_MINGW_SYSROOT /usr/${OVD_MINGW_TRIPLE})

set(CMAKE_C_COMPILER ${OVD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OVD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OVD_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${OVD_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${OVD_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

# The dependency prefix: from the command line or cache first, else from the environment. It is
# kept in the environment as well so that try_compile projects and pkg-config runs see it.
if(NOT OVD_WIN_DEPS AND DEFINED ENV{OVD_WIN_DEPS})
  set(OVD_WIN_DEPS "$ENV{OVD_WIN_DEPS}")
endif()
if(NOT OVD_WIN_DEPS)
  message(FATAL_ERROR "mingw-w64 toolchain: set OVD_WIN_DEPS to the prefix printed by scripts/windows-deps")
endif()
get_filename_component(OVD_WIN_DEPS "${OVD_WIN_DEPS}" ABSOLUTE)
set(OVD_WIN_DEPS "${OVD_WIN_DEPS}" CACHE PATH "Prefix of the static Windows dependencies" FORCE)
set(ENV{OVD_WIN_DEPS} "${OVD_WIN_DEPS}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OVD_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH "${OVD_WIN_DEPS}" "${OVD_MINGW_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config on the build machine, but reading only the Windows .pc files; they hold absolute
# paths, so no sysroot is prepended.
set(ENV{PKG_CONFIG_LIBDIR}
    "${OVD_WIN_DEPS}/lib/pkgconfig:${OVD_WIN_DEPS}/share/pkgconfig:${OVD_MINGW_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_EXECUTABLE pkg-config CACHE FILEPATH "pkg-config of the build machine")

# Wide-character Windows API by default; Windows 10 as the oldest target. WIN32_LEAN_AND_MEAN is
# left to the code that includes <windows.h>.
set(_ovd_defines "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00")
set(CMAKE_C_FLAGS_INIT "${_ovd_defines}")
set(CMAKE_CXX_FLAGS_INIT "${_ovd_defines}")
set(CMAKE_RC_FLAGS_INIT "${_ovd_defines}")
unset(_ovd_defines)

# libgcc, libstdc++ and winpthread linked in, so a program needs no MinGW DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

