# ombrel_add_gui_program(<name> SOURCE <file.cbl> [MODE gui|adis] [MODULE] [DEBUG] [NOLINK] [COPY <dir>...]
#                        [OUTPUT_DIRECTORY <dir>])
# Builds a COBOL program written in the GUI syntax as <name>.exe, a program
# the process host starts: preprocessed by `opp-drive gui`, shimmed by
# opp-shim, compiled by `cobc -std=mf -x` (COPY folders are its copybook
# folders) and linked with libadis_bridge.so and libcobol_app_api.so, which
# it finds one folder up through its run path: beside ombrel_server when it
# lies in ProcessAppsDebug/. Its output folder is the build tree's
# server/program/ProcessAppsDebug unless OUTPUT_DIRECTORY names another; no
# library goes there (the process host would take it for an application
# library). The target <name> builds it; its property OMBREL_PROGRAM is the
# program's path. cobc builds it without sanitizers: under a sanitizer build
# it runs with the sanitizer's run time preloaded. MODE adis takes a program
# with a SCREEN SECTION instead (`opp-drive adis`). MODULE builds a program
# that another one calls, as <name>.so (`cobc -m`) that links nothing: the
# calling program brings both libraries; it belongs in a folder the run
# time searches (COB_LIBRARY_PATH), never in ProcessAppsDebug/. DEBUG
# compiles with -debug, as the COBOL guide's build line does: the run time checks
# what the program and the generated code do and names the source line.
# NOLINK links neither library: a program that ends before it connects
# back, as one built without the COBOL guide's link options does.
function(ombrel_add_gui_program name)
  cmake_parse_arguments(G "MODULE;DEBUG;NOLINK" "SOURCE;MODE;OUTPUT_DIRECTORY" "COPY" ${ARGN})
  if(NOT G_MODE)
    set(G_MODE gui)
  endif()
  if(NOT G_SOURCE)
    message(FATAL_ERROR "ombrel_add_gui_program(${name}): SOURCE is required")
  endif()
  if(NOT G_OUTPUT_DIRECTORY)
    set(G_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/server/program/ProcessAppsDebug)
  endif()
  find_program(OMBREL_COBC cobc REQUIRED)
  get_filename_component(source ${G_SOURCE} ABSOLUTE)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.gui)
  set(program ${G_OUTPUT_DIRECTORY}/${name}.exe)
  # The entries are looked up at run time: --no-as-needed keeps both libraries.
  set(link -x -L $<TARGET_FILE_DIR:adis_bridge> -L $<TARGET_FILE_DIR:cobol_app_api>
    -Q -Wl,--no-as-needed -Q -ladis_bridge -Q -lcobol_app_api -Q "-Wl,-rpath,$ORIGIN/..")
  if(G_MODULE)
    set(program ${G_OUTPUT_DIRECTORY}/${name}.so)
    set(link -m)
  elseif(G_NOLINK)
    set(link -x)
  endif()
  set(checks)
  if(G_DEBUG)
    set(checks -debug)
  endif()
  if(G_DEBUG)
    list(APPEND link -debug)
  endif()
  set(copy)
  foreach(dir ${G_COPY})
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND copy -I ${dir})
  endforeach()
  file(MAKE_DIRECTORY ${work} ${G_OUTPUT_DIRECTORY})
  add_custom_command(OUTPUT ${program}
    COMMAND $<TARGET_FILE:opp-drive> ${G_MODE} ${source} ${work}/${name}.opp.cbl ${copy}
    COMMAND $<TARGET_FILE:opp-shim> ${work}/${name}.opp.cbl ${work}/${name}.cbl
    COMMAND ${OMBREL_COBC} -std=mf ${checks} -o ${program} ${copy} ${work}/${name}.cbl ${link}
    DEPENDS ${source} opp-drive opp-shim cobol_preproc adis_bridge cobol_app_api
    WORKING_DIRECTORY ${work}
    COMMENT "Building preprocessed program ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${program})
  set_target_properties(${name} PROPERTIES OMBREL_PROGRAM ${program})
endfunction()
