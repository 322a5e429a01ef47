# The third-party libraries every program library may use. Only ovd_platform
# sees FLTK and X11 (their macros break ordinary code).
add_library(ovd_deps INTERFACE)
target_link_libraries(ovd_deps INTERFACE
  Threads::Threads fmt::fmt Microsoft.GSL::GSL nlohmann_json::nlohmann_json
  pugixml::pugixml CURL::libcurl PkgConfig::LIBZIP PkgConfig::SODIUM)

# ovd_library(NAME FOLDER [USES lib...]) makes one static library of every .cpp below
# FOLDER. USES names the program libraries of the layers below that it may call, and
# nothing else: a call upwards goes through a hook (docs/architecture.md), so the
# libraries link in layer order without a link group. A folder that has no sources yet
# becomes an interface library, so later subsystems can start empty.
function(ovd_library name folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "USES")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${OVD_INCLUDE_ROOT})
    target_link_libraries(${name} PUBLIC ${arg_USES} ovd_deps)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${OVD_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${arg_USES} ovd_deps)
  endif()
endfunction()
