# The C++ runtime of our DLLs.
#
# Check and repair modules are loaded and freed once per check item, all day long, inside the
# host's process. A DLL carrying its own static copy of the C++ runtime (POSIX thread model) leaves
# that copy's thread record (two handles), its thread-local-storage index and its exception pool
# behind on every free; after about 1,085 loads the process runs out of TLS indexes and aborts.
# So the modules and the repair library share one copy of the runtime DLLs, shipped once in the
# plug-in folder; the plug-in loads that copy at start and keeps it for the life of the process,
# and a module's load and free then only counts references. The plug-in itself and the programs
# stay self-contained (a host loads the plug-in by its path and would not find DLLs beside it).
include_guard(GLOBAL)

set(SNVO_RUNTIME_DLL_NAMES libwinpthread-1.dll libgcc_s_dw2-1.dll libstdc++-6.dll)
set(SNVO_RUNTIME_DLLS "")
foreach(name ${SNVO_RUNTIME_DLL_NAMES})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" REALPATH)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "the cross compiler has no ${name}")
    endif()
    list(APPEND SNVO_RUNTIME_DLLS "${path}")
endforeach()

# Links target against the shared runtime DLLs instead of the directory's static runtime.
function(snvo_shared_runtime target)
    set_property(TARGET ${target} PROPERTY LINK_OPTIONS "")
    target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-s>)
endfunction()

# Copies the runtime DLLs into a folder at build time (the plug-in folder, the tests' folder).
function(snvo_copy_runtime target folder)
    add_custom_target(${target} ALL
        COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${SNVO_RUNTIME_DLLS} "${folder}"
        COMMENT "copying the shared C++ runtime into ${folder}"
        VERBATIM)
endfunction()
