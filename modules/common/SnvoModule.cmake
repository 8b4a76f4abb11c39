# snvo_add_module(<target> <source>...): a check or repair module DLL in the plug-in's "modules"
# folder, named exactly <target>.dll, exporting undecorated __cdecl names, stripped, on the shared
# C++ runtime of the plug-in folder (cmake/SnvoRuntime.cmake says why). Extra libraries go through target_link_libraries(<target> PRIVATE ...) afterwards.
include_guard(GLOBAL)

function(snvo_add_module target)
    add_library(${target} SHARED ${ARGN})
    target_link_libraries(${target} PRIVATE snvo_modkit)
    snvo_shared_runtime(${target})
    add_dependencies(${target} plugin_runtime)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${target}
        RUNTIME_OUTPUT_DIRECTORY "${SNVO_PLUGIN_DIR}/modules")
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--gc-sections -s)
endfunction()
