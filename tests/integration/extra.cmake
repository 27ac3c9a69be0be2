# Tests against real peers the test starts itself (a CUPS daemon with a raw ticket queue).
file(GLOB integration_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/integration/*.cpp)
if(integration_srcs)
    add_executable(test_integration ${integration_srcs})
    set_target_properties(test_integration PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                          ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(test_integration PRIVATE quorvel_adapters quorvel_app quorvel_remote
                          quorvel_testsupport GTest::gtest GTest::gtest_main)
    # The report test prints through the quorvel-report program.
    if(TARGET quorvel-report)
        add_dependencies(test_integration quorvel-report)
    endif()
    # The control process is started as the consoles meet it, and the simulator as one of them;
    # the chamber model is the control's board in the day through both.
    add_dependencies(test_integration quorvel-control quorvel-sim)
    target_compile_definitions(test_integration PRIVATE
        QUORVEL_CHAMBER_MODEL_LIB="$<TARGET_FILE:quorvel_chamber_model>")
    gtest_discover_tests(test_integration DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS integration RUN_SERIAL TRUE
                         ENVIRONMENT "QUORVEL_TEST_BIN=${CMAKE_BINARY_DIR}"
                         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
