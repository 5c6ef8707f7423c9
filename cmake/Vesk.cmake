# Shared settings: one interface target carries the standard and the warnings.
add_library(vesk_options INTERFACE)
target_compile_features(vesk_options INTERFACE cxx_std_20)
target_compile_options(vesk_options INTERFACE -Wall -Wextra)
target_include_directories(vesk_options INTERFACE ${CMAKE_SOURCE_DIR})
if(VESK_SANITIZE)
  target_compile_options(vesk_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vesk_options INTERFACE -fsanitize=address,undefined)
endif()

# vesk_folder_library(<target> [LIBS ...]): one static library from every .cpp of the
# current folder (platform/linux included for the platform folder).
function(vesk_folder_library target)
  cmake_parse_arguments(ARG "" "" "LIBS;DIRS" ${ARGN})
  set(globs "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(d IN LISTS ARG_DIRS)
    list(APPEND globs "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp")
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  file(GLOB hdrs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT srcs)
    set(srcs "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${target} STATIC ${srcs} ${hdrs})
  target_link_libraries(${target} PUBLIC vesk_options ${ARG_LIBS})
endfunction()

# Every tests/<area>/test_*.cpp becomes one Qt Test executable and one CTest test.
function(vesk_area_tests area)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp")
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    set(exe ${area}_${name})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE vesk_testkit ${ARG_LIBS} Qt6::Test)
    add_test(NAME ${area}.${name} COMMAND ${exe})
    set_tests_properties(${area}.${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VESK_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data"
      LABELS "${area};${ARG_LABELS}" TIMEOUT 300)
  endforeach()
endfunction()
