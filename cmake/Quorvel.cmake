# quorvel_library(NAME DIR DEPS...): a static library of every .cpp directly in DIR.
# A folder with no sources yet becomes an interface library so the graph stays whole.
function(quorvel_library name dir)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    if(srcs)
        add_library(${name} STATIC ${srcs})
        target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARGN})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
endfunction()

# quorvel_test(FOLDER DEPS...): one GoogleTest executable per folder under tests/.
function(quorvel_test folder)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
    if(NOT srcs)
        return()
    endif()
    set(exe test_${folder})
    add_executable(${exe} ${srcs})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${ARGN} quorvel_testsupport GTest::gtest GTest::gmock
                          GTest::gtest_main)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "QUORVEL_TEST_BIN=${CMAKE_BINARY_DIR}"
                         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
