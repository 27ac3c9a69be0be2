# The scenario tests run the simulator on the chamber model (sim/model).
if(TARGET test_scenarios)
    target_compile_definitions(test_scenarios PRIVATE
        QUORVEL_CHAMBER_MODEL_LIB="$<TARGET_FILE:quorvel_chamber_model>")
    add_dependencies(test_scenarios quorvel_chamber_model)
    # The day at the console writes each run's printed record with the console's PDF engine.
    if(TARGET quorvel_ui)
        target_link_libraries(test_scenarios PRIVATE quorvel_ui)
        target_compile_definitions(test_scenarios PRIVATE QUORVEL_RECORD_PDF)
    endif()
endif()

# quorvel-sim killed at random moments and restored (about two minutes: labelled slow).
if(TARGET quorvel-sim)
    add_executable(test_sim_kill ${CMAKE_SOURCE_DIR}/tests/scenarios/kill/SimulatorKillTest.cpp)
    set_target_properties(test_sim_kill PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                          ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(test_sim_kill PRIVATE quorvel_app quorvel_testsupport GTest::gtest
                          GTest::gtest_main)
    add_dependencies(test_sim_kill quorvel-sim)
    gtest_discover_tests(test_sim_kill DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS slow TIMEOUT 600
                         ENVIRONMENT "QUORVEL_TEST_BIN=${CMAKE_BINARY_DIR}"
                         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
