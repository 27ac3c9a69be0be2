# The central records against a PostgreSQL server each test run starts itself (label "central").
file(GLOB central_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/central/*.cpp)
if(central_srcs)
    add_executable(test_central ${central_srcs})
    set_target_properties(test_central PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                          ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(test_central PRIVATE quorvel_central quorvel_app quorvel_testsupport
                          GTest::gtest GTest::gtest_main)
    # The administrator's commands are run as shipped.
    add_dependencies(test_central quorvel-admin)
    if(TARGET quorvel-report)
        add_dependencies(test_central quorvel-report)
    endif()
    gtest_discover_tests(test_central DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS central TIMEOUT 300
                         ENVIRONMENT "QUORVEL_TEST_BIN=${CMAKE_BINARY_DIR}"
                         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
