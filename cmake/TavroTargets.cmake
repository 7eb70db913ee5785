# Compiler flags shared by every target of the project.
add_library(tavro_flags INTERFACE)
target_compile_options(tavro_flags INTERFACE -Wall -Wextra)
if(TAVRO_WERROR)
  target_compile_options(tavro_flags INTERFACE -Werror)
  # GCC 12 reports impossible overlaps in inlined std::string appends, and strings inside
  # disengaged optionals as uninitialised, at -O2 and above.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(tavro_flags INTERFACE -Wno-error=restrict -Wno-error=maybe-uninitialized)
  endif()
endif()
# Debug information dominates the size of the many statically linked test programs.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(tavro_flags INTERFACE -no-pie -Wl,--compress-debug-sections=zlib)
endif()
if(TAVRO_SANITIZE)
  target_compile_options(tavro_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tavro_flags INTERFACE -fsanitize=address,undefined)
endif()

# tavro_library(NAME [INCLUDE_ROOT dir] SOURCES ... LIBS ...)
# One static library per framework folder; headers are included as <Folder/Header.h>,
# so the include root is the folder above the library's own.
function(tavro_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(NOT ARG_INCLUDE_ROOT)
    get_filename_component(ARG_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${name} PUBLIC tavro_flags ${ARG_LIBS})
endfunction()

# tavro_test(NAME SOURCES ... LIBS ...): one GoogleTest executable, each test in its own process.
function(tavro_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tavro_flags tavro_testing ${ARG_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
