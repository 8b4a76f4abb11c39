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
#
# The runtime DLLs carry names of our own. Windows binds an import to a loaded DLL of the same
# name whatever its folder: under the common names, a host that had loaded another program's
# runtime first would hand it to our modules, and ours to its plug-ins. The toolchain's DLLs, its
# import libraries and the start-up object (which finds the unwinder DLL by name to register a
# DLL's exception tables) are copied at build time with every common name replaced by ours; our
# DLLs link against those copies, and a check after each link fails the build when a binary
# still names a common runtime DLL.
include_guard(GLOBAL)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Common name = our name, of equal length (the names are replaced in place).
set(SNVO_RUNTIME_RENAMES
    libwinpthread-1.dll=snvo-winpthread.dll
    libgcc_s_dw2-1.dll=snvo-gcc_s_dw2.dll
    libstdc++-6.dll=snvo-stdc++.dll)
set(SNVO_RUNTIME_DIR "${CMAKE_BINARY_DIR}/runtime")
set(SNVO_RUNTIME_LINK_DIR "${SNVO_RUNTIME_DIR}/link")

function(snvo_runtime_file name out)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" REALPATH)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "the cross compiler has no ${name}")
    endif()
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

set(SNVO_RUNTIME_DLLS "")
set(snvo_rename_maps "")
set(snvo_rename_copies "")
set(snvo_rename_inputs "")
set(SNVO_RUNTIME_LINK_FILES "")
foreach(pair ${SNVO_RUNTIME_RENAMES})
    string(REPLACE "=" ";" names "${pair}")
    list(GET names 0 common)
    list(GET names 1 own)
    snvo_runtime_file(${common} source)
    list(APPEND snvo_rename_maps --map ${pair})
    list(APPEND snvo_rename_copies --copy "${source}" "${SNVO_RUNTIME_DIR}/bin/${own}")
    list(APPEND snvo_rename_inputs "${source}")
    list(APPEND SNVO_RUNTIME_DLLS "${SNVO_RUNTIME_DIR}/bin/${own}")
endforeach()
# What the compiler driver links into every DLL by these names; the link directory comes first.
foreach(name crtbegin.o libstdc++.dll.a libgcc_s.a libpthread.dll.a libwinpthread.dll.a)
    snvo_runtime_file(${name} source)
    list(APPEND snvo_rename_copies --copy "${source}" "${SNVO_RUNTIME_LINK_DIR}/${name}")
    list(APPEND snvo_rename_inputs "${source}")
    list(APPEND SNVO_RUNTIME_LINK_FILES "${SNVO_RUNTIME_LINK_DIR}/${name}")
endforeach()

set(SNVO_RENAME_RUNTIME ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/rename_runtime.py" ${snvo_rename_maps})
set(snvo_strip_dlls "")
foreach(dll ${SNVO_RUNTIME_DLLS})
    list(APPEND snvo_strip_dlls COMMAND ${CMAKE_STRIP} --strip-debug "${dll}")
endforeach()
add_custom_command(OUTPUT ${SNVO_RUNTIME_DLLS} ${SNVO_RUNTIME_LINK_FILES}
    COMMAND ${SNVO_RENAME_RUNTIME} ${snvo_rename_copies}
    ${snvo_strip_dlls}
    DEPENDS ${snvo_rename_inputs} "${CMAKE_CURRENT_LIST_DIR}/rename_runtime.py"
    COMMENT "giving the C++ runtime DLLs names of our own"
    VERBATIM)
add_custom_target(snvo_runtime_renamed DEPENDS ${SNVO_RUNTIME_DLLS} ${SNVO_RUNTIME_LINK_FILES})

# Links target against our runtime DLLs instead of the directory's static runtime.
function(snvo_shared_runtime target)
    set_property(TARGET ${target} PROPERTY LINK_OPTIONS "")
    target_link_options(${target} PRIVATE "-B${SNVO_RUNTIME_LINK_DIR}/" $<$<CONFIG:Release>:-s>)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${SNVO_RUNTIME_LINK_FILES})
    add_dependencies(${target} snvo_runtime_renamed)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${SNVO_RENAME_RUNTIME} --check "$<TARGET_FILE:${target}>"
        VERBATIM)
endfunction()

# Copies the runtime DLLs into a folder at build time (the plug-in folder, the tests' folder).
function(snvo_copy_runtime target folder)
    add_custom_target(${target} ALL
        COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${SNVO_RUNTIME_DLLS} "${folder}"
        COMMENT "copying our C++ runtime into ${folder}"
        VERBATIM)
    add_dependencies(${target} snvo_runtime_renamed)
endfunction()
