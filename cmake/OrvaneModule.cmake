# orvane_module(<name> [TEST_ONLY] [SOURCES <files>...] [DEPS <targets>...])
# One static library per module. Without SOURCES the folder's files are picked
# up by glob (folders not yet listed); a module without .cpp files is an
# interface library. TEST_ONLY: linked by the tests and benchmarks only, never
# part of the program.
set(ORVANE_WARNINGS -Wall -Wextra)

function(orvane_module name)
  cmake_parse_arguments(M "TEST_ONLY" "EXCLUDE" "SOURCES;DEPS" ${ARGN})
  if(M_SOURCES)
    set(sources)
    foreach(s IN LISTS M_SOURCES)
      list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${s})
    endforeach()
  else()
    file(GLOB sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  endif()
  if(M_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${M_EXCLUDE}")
  endif()
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(orvane_${name} STATIC ${sources})
    target_include_directories(orvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(orvane_${name} PRIVATE ${ORVANE_WARNINGS})
    target_link_libraries(orvane_${name} PUBLIC ${M_DEPS})
    if(NOT M_TEST_ONLY)
      set_property(GLOBAL APPEND PROPERTY ORVANE_STATIC_MODULES orvane_${name})
    endif()
  else()
    add_library(orvane_${name} INTERFACE)
    target_include_directories(orvane_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(orvane_${name} INTERFACE ${M_DEPS})
  endif()
  if(NOT M_TEST_ONLY)
    set_property(GLOBAL APPEND PROPERTY ORVANE_MODULES orvane_${name})
  endif()
endfunction()

# orvane_windows_gui_program(<target>): on Windows the program is a GUI
# program (no console window opens beside it) that still starts at main():
# MinGW's start-up calls main() for either kind, and with MSVC Qt's WinMain
# (Qt5::WinMain) calls it.
function(orvane_windows_gui_program target)
  if(WIN32)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    if(TARGET Qt5::WinMain)
      target_link_libraries(${target} PRIVATE Qt5::WinMain)
    endif()
  endif()
endfunction()
