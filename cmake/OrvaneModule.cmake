# orvane_module(<name> [TEST_ONLY] SOURCES <files>... [DEPS <targets>...])
# One static library per module, orvane_<name>, of the listed files (relative
# to the current folder; a new file is added here). DEPS names exactly the
# modules whose headers the files include, then the outside libraries; the
# test layers_check compares the two (see orvane_write_manifest). TEST_ONLY:
# linked by the tests and benchmarks only, never by the program.
#
# orvane_absent_module(<name>): a module of this folder that is not built for
# this system (the other operating system's backend); its headers may be
# included under an #if.
set(ORVANE_WARNINGS -Wall -Wextra)

function(orvane_manifest_add)
  set_property(GLOBAL APPEND PROPERTY ORVANE_MANIFEST ${ARGN})
endfunction()

# A target of the current folder, its files and the modules it declares.
function(orvane_manifest_record target sources deps)
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(lines "module ${target}" "dir ${dir}")
  foreach(s IN LISTS sources)
    list(APPEND lines "src ${s}")
  endforeach()
  foreach(d IN LISTS deps)
    if(d MATCHES "^orvane_")
      list(APPEND lines "dep ${d}")
    endif()
  endforeach()
  orvane_manifest_add(${lines} "end")
endfunction()

function(orvane_module name)
  cmake_parse_arguments(M "TEST_ONLY" "" "SOURCES;DEPS" ${ARGN})
  if(NOT M_SOURCES)
    message(FATAL_ERROR "orvane_module(${name}): list the module's SOURCES")
  endif()
  list(TRANSFORM M_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  add_library(orvane_${name} STATIC ${sources})
  target_include_directories(orvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(orvane_${name} PRIVATE ${ORVANE_WARNINGS})
  target_link_libraries(orvane_${name} PUBLIC ${M_DEPS})

  orvane_manifest_record(orvane_${name} "${M_SOURCES}" "${M_DEPS}")
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(s IN LISTS M_SOURCES)
    set_property(GLOBAL PROPERTY "ORVANE_OWNER_${dir}/${s}" orvane_${name})
  endforeach()
endfunction()

function(orvane_absent_module name folder)
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  orvane_manifest_add("absent orvane_${name}" "dir ${dir}" "end")
endfunction()

# Writes every module's folder, files and declared modules to <file>, which
# the test layers_check reads.
function(orvane_write_manifest file)
  get_property(lines GLOBAL PROPERTY ORVANE_MANIFEST)
  list(JOIN lines "\n" text)
  file(GENERATE OUTPUT ${file} CONTENT "${text}\n")
endfunction()

# orvane_program(<name> SOURCES <files>... DEPS <targets>...): an executable,
# checked as a module is.
function(orvane_program name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  list(TRANSFORM M_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${ORVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${M_DEPS})
  orvane_manifest_record(${name} "${M_SOURCES}" "${M_DEPS}")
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

# orvane_included_modules(<file> <out>): the modules whose headers <file>
# includes, directly or through the test support headers it includes
# ("support/..."). Editing the includes configures the build again.
function(orvane_included_modules file out)
  set(todo ${file})
  set(seen)
  set(modules)
  while(todo)
    list(POP_FRONT todo f)
    if(f IN_LIST seen OR NOT EXISTS ${f})
      continue()
    endif()
    list(APPEND seen ${f})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
      if(inc MATCHES "^support/")
        list(APPEND todo ${PROJECT_SOURCE_DIR}/tests/${inc})
      else()
        get_property(owner GLOBAL PROPERTY "ORVANE_OWNER_${inc}")
        if(owner)
          list(APPEND modules ${owner})
        endif()
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES modules)
  set(${out} ${modules} PARENT_SCOPE)
endfunction()
