# ks_add_plugin(NAME <deliverable> SOURCES ... [SAVEFG] [LIBS ...])
# A command plug-in: a shared library named exactly after the deliverable (no lib prefix),
# written into ${KS_CMD_DIR}. Only the entry points listed in framework/plugin.map leave the
# module; the skeleton of framework/ is linked in whole, and the host library KS_LIB
# (platform/kslib) is linked as the host's import library.
function(ks_add_plugin)
  cmake_parse_arguments(P "SAVEFG" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${P_NAME} SHARED ${P_SOURCES} $<TARGET_OBJECTS:ks_plugin_entry>)
  if(P_SAVEFG)
    target_sources(${P_NAME} PRIVATE $<TARGET_OBJECTS:ks_plugin_savefg>)
  endif()
  set_target_properties(${P_NAME} PROPERTIES PREFIX "" OUTPUT_NAME ${P_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${KS_CMD_DIR})
  target_link_libraries(${P_NAME} PRIVATE ks_framework ks_lib ks_win32_resource ks_warnings ${P_LIBS})
  if(WIN32)
    # NAME.DLL: the entry points of the .def file and nothing else; DllMain attaches the module.
    set(def ${PROJECT_SOURCE_DIR}/framework/win32/plugin.def)
    if(P_SAVEFG)
      set(def ${PROJECT_SOURCE_DIR}/framework/win32/plugin_savefg.def)
    endif()
    target_sources(${P_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/framework/src/win32/plugin_dllmain.cpp)
    set_target_properties(${P_NAME} PROPERTIES SUFFIX ".DLL" RUNTIME_OUTPUT_DIRECTORY ${KS_CMD_DIR})
    target_link_options(${P_NAME} PRIVATE ${def})
    set_property(TARGET ${P_NAME} APPEND PROPERTY LINK_DEPENDS ${def})
    return()
  endif()
  target_link_options(${P_NAME} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/framework/plugin.map -Wl,--no-undefined)
  set_property(TARGET ${P_NAME} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/framework/plugin.map)
endfunction()

# ks_add_string_table(<target> <strings.json>)
# Compiles a module's texts (and optional embedded resources) with ks_rcgen and links the
# result into <target> as the exported KsResourceDirectory (framework/resource_directory.h
# tells the file format and how the texts are read at run time).
function(ks_add_string_table target file)
  get_filename_component(abs ${file} ABSOLUTE)
  get_filename_component(dir ${abs} DIRECTORY)
  # Every file beside the table may be embedded by it, so all of them are dependencies.
  file(GLOB beside CONFIGURE_DEPENDS ${dir}/*)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ks_rcgen ${abs} ${out}
    DEPENDS ks_rcgen ${abs} ${beside}
    COMMENT "Compiling the string table of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
