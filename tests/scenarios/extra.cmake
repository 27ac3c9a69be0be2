# The scenario tests run the simulator on the chamber model library built for the I/O tests.
if(TARGET test_scenarios AND TARGET quorvel_chamber_model)
    target_compile_definitions(test_scenarios PRIVATE
        QUORVEL_CHAMBER_MODEL_LIB="$<TARGET_FILE:quorvel_chamber_model>")
    add_dependencies(test_scenarios quorvel_chamber_model)
endif()
