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
    # With Ninja, moc is not rerun for a header added after the first build unless the header
    # is a dependency of the autogen step.
    list(FILTER sources INCLUDE REGEX "\\.h$")
    set_property(TARGET ${name} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE qn_warnings)
    target_precompile_headers(${name} PRIVATE <QObject> <QString> <QList> <QHash> <QVariant>
                              <memory> <vector> <optional> <functional>)
endfunction()

# One GoogleTest program per tests/ sub-folder, registered with CTest test by test.
#   qn_add_test_folder(<name> FOLDER <dir> DEPS <targets>...)
function(qn_add_test_folder name)
    cmake_parse_arguments(ARG "" "FOLDER" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_FOLDER}/*.cpp" "${ARG_FOLDER}/*.h")
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE qn_test_support ${ARG_DEPS} qn_warnings)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <QObject> <QString> <QList> <memory>)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    add_dependencies(${name} qn-harness)
endfunction()
