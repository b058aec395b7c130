# One static library per folder of src/, named kt_<folder>. A module's sources are found by glob
# patterns relative to the folder whose CMakeLists.txt declares it, so adding a file to a
# module needs no edit here. Every module includes by paths from src/ ("base/error.h").
#
# GCC 12's libstdc++ warns of overlapping copies inside std::string's operator+ once -O2/-O3
# inlines it (GCC bug 105651, mended in GCC 13): a false report on correct code, so that one
# warning is turned off there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(KT_WARNING_EXCEPTIONS -Wno-restrict)
endif()

function(kt_module name)
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  if(NOT name STREQUAL folder)
    message(FATAL_ERROR "kt_module(${name}) in src/${folder}/: a folder's library is kt_${folder}")
  endif()
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  set(files)
  foreach(pattern IN LISTS M_SOURCES)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${pattern}")
    list(APPEND files ${found})
  endforeach()
  if(files)
    add_library(kt_${name} STATIC ${files})
    # The program's own code builds without a warning, and keeps so.
    target_compile_options(kt_${name} PRIVATE -Werror ${KT_WARNING_EXCEPTIONS})
    target_include_directories(kt_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(kt_${name} PUBLIC ${M_DEPS})
  else()
    add_library(kt_${name} INTERFACE)
    target_include_directories(kt_${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(kt_${name} INTERFACE ${M_DEPS})
  endif()
endfunction()
