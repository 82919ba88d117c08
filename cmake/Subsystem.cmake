# With Ninja, moc reruns only for headers it saw before (its depfile): a header added later
# would never be scanned. When a folder's file list changes (the glob reconfigures), drop the
# autogen stamp so the next build runs moc over the whole list again.
function(qn_rerun_moc_when_headers_change target sources)
    string(SHA256 digest "${sources}")
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_headers.sha256")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous)
    else()
        set(previous "")
    endif()
    if(NOT previous STREQUAL digest)
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
        file(WRITE "${stamp}" "${digest}")
    endif()
endfunction()

# The libraries share one precompiled header, and so do the test programs: the first target of a kind
# to ask makes it, the others reuse it instead of compiling the same headers again. All of a kind
# compile with the same flags (a header precompiled with other -f options or macros that it reads
# would be ignored, with a -Winvalid-pch warning, and the headers compiled as text).
#   qn_share_precompiled_headers(<target> <owner property> <headers>...)
function(qn_share_precompiled_headers target owner_property)
    get_property(owner GLOBAL PROPERTY ${owner_property})
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        target_precompile_headers(${target} PRIVATE ${ARGN})
        set_property(GLOBAL PROPERTY ${owner_property} ${target})
    endif()
endfunction()

# One static library per subsystem folder. Sources are picked up from the folder (and its
# sub-folders), so adding a file needs no edit here.
#
#   qn_add_subsystem(<name> FOLDER <dir> [DEPS <targets>...])
function(qn_add_subsystem name)
    cmake_parse_arguments(ARG "" "FOLDER" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         "${ARG_FOLDER}/*.cpp" "${ARG_FOLDER}/*.h" "${ARG_FOLDER}/*.qrc")
    if(NOT sources)
        # A subsystem not built yet still links: give it one empty unit.
        set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
        file(WRITE "${placeholder}" "// ${name} has no sources yet\n")
        set(sources "${placeholder}")
    endif()
    add_library(${name} STATIC ${sources})
    qn_rerun_moc_when_headers_change(${name} "${sources}")
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE qn_warnings)
    qn_share_precompiled_headers(${name} qn_subsystem_pch_owner
        <QObject> <QString> <QList> <QHash> <QVariant> <memory> <vector> <optional> <functional>)
endfunction()

# What a module or a helper program (below) builds on: of the folders it names in DEPS (qn_*) it
# uses headers only, so their code is never linked into it and nothing the program holds is there
# twice; the other DEPS are linked as usual.
function(qn_use_headers_of_folders name)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    foreach(dep IN LISTS ARGN)
        if(NOT dep MATCHES "^qn_")
            target_link_libraries(${name} PRIVATE ${dep})
        endif()
    endforeach()
    target_link_libraries(${name} PRIVATE qn_warnings)
endfunction()

# Libraries a target opens by name when it first needs them (dlopen) instead of linking them:
# it compiles against their headers only.
function(qn_use_headers_of_libraries name)
    foreach(library IN LISTS ARGN)
        target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
endfunction()

# A library the program loads when it first needs it (dlopen), for code whose own libraries are
# too many to load at every start. It is built beside the program and exports one entry point.
#
#   qn_add_module(<name> FOLDER <dir> [DEPS <targets>...])
function(qn_add_module name)
    cmake_parse_arguments(ARG "" "FOLDER" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_FOLDER}/*.cpp" "${ARG_FOLDER}/*.h")
    add_library(${name} MODULE ${sources})
    qn_use_headers_of_folders(${name} ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# A helper program the program starts, for work that runs in a process of its own. It is built
# beside the program, as modules are.
#
#   qn_add_program(<name> FOLDER <dir> [DEPS <targets>...])
function(qn_add_program name)
    cmake_parse_arguments(ARG "" "FOLDER" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_FOLDER}/*.cpp" "${ARG_FOLDER}/*.h")
    add_executable(${name} ${sources})
    qn_use_headers_of_folders(${name} ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# One GoogleTest program per tests/ sub-folder, registered with CTest test by test, or, with
# QN_TEST_SHARDS=<n>, as n CTest tests that each run a share of the program's tests in one process.
#   qn_add_test_folder(<name> FOLDER <dir> DEPS <targets>...)
function(qn_add_test_folder name)
    cmake_parse_arguments(ARG "" "FOLDER" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_FOLDER}/*.cpp" "${ARG_FOLDER}/*.h")
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    qn_rerun_moc_when_headers_change(${name} "${sources}")
    target_link_libraries(${name} PRIVATE qn_test_support ${ARG_DEPS} qn_warnings)
    qn_share_precompiled_headers(${name} qn_test_pch_owner <gtest/gtest.h> <QObject> <QString> <QList> <memory>)
    if(QN_TEST_SHARDS GREATER 0)
        # A few processes per program, each running a share of its tests (QN_TEST_SHARD, read by
        # the test main): far less starting of processes than one per test, which costs most in
        # the sanitized build.
        foreach(share RANGE 1 ${QN_TEST_SHARDS})
            add_test(NAME ${name}/${share}of${QN_TEST_SHARDS} COMMAND ${name})
            set_tests_properties(${name}/${share}of${QN_TEST_SHARDS} PROPERTIES
                ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QN_TEST_SHARD=${share}/${QN_TEST_SHARDS}"
                TIMEOUT 1200)
        endforeach()
    else()
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    add_dependencies(${name} qn-harness)
endfunction()
