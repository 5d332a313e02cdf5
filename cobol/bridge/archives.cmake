# What libcobol_app_api.so is made of, for the images that take its objects
# whole: the deliverable itself, and test programs and hosts that call its
# hidden functions. The class library's tests, configured before the bridge,
# include this file too.
include_guard(GLOBAL)

function(cobol_bridge_archives out host)
  set(${out} ${host} cobol_bridge_application cobol_bridge_appfactory cobol_bridge_link cobol_bridge_common
    cobol_base_functions cobol_graph cobol_table cobol_trees cobol_windows cobol_widgets cobol_foundation ombrel_host_framework cobol_runtime ombrel_platform ombrel_registry
    cobol_bridge_standalone cobol_bridge_usermanager cobol_bridge_seepline ombrel_session ombrel_protocol ombrel_server_events
    PARENT_SCOPE)
endfunction()
function(cobol_bridge_objects out host)
  cobol_bridge_archives(archives ${host})
  set(objects)
  foreach(lib ${archives})
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()
